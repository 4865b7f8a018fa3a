/*
 * Turns the error a CElfSymbols load left into message text: empty when there is none, the
 * system's text for the saved errno after the read-failure message, and the stored detail filled
 * into the corrupt-file message.
 */
#include "records/elf_messages.h"

#include "records/elf_symbols.h"

#include "base/file.h"
#include "base/messages.h"
#include "base/strings.h"

CString DescribeElfError(const CElfSymbols& elf, const CString& path)
{
    switch (elf.GetError()) {
    case CElfSymbols::Error::none:
        return {};
    case CElfSymbols::Error::fileError:
        return MessageText(MessageId::elfCannotRead)
               + CFileException::FromErrno(elf.GetErrno(), path).GetErrorMessage();
    case CElfSymbols::Error::notElf:
        return MessageText(MessageId::elfNotElf);
    case CElfSymbols::Error::corrupt:
        return StrFormat(MessageText(MessageId::elfCorrupt).c_str(), elf.GetDetail().c_str());
    case CElfSymbols::Error::tooLarge:
        return MessageText(MessageId::elfTooLarge);
    case CElfSymbols::Error::noSections:
        return MessageText(MessageId::elfNoSections);
    }
    return {};
}
