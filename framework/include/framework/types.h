// The framework's root class, over the basic types every layer shares.
#pragma once

#include "base/types.h"

// Root of the class tree. Only the virtual destructor and Serialize matter.
class CArchive;
class CObject {
public:
    virtual ~CObject() = default;
    virtual void Serialize(CArchive&) {}
};
