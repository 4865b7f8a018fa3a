// The ways a build puts a new file in place of the one a viewer shows, for
// the tests that follow a file while it is shown.
#pragma once

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// Written over in place; written beside it and renamed over it; deleted and
// written again.
enum class Rewrite { inPlace, renameOver, deleteAndRecreate };

// Puts bytes in place of the file name in dir as how says; a fatal failure
// of the calling test when the file system refuses.
inline void RewriteFile(const CTempDir& dir, const std::string& name, Rewrite how, const std::string& bytes)
{
    const std::string path = dir.Path(name);
    switch (how) {
    case Rewrite::inPlace:
        dir.Write(name, bytes);
        break;
    case Rewrite::renameOver:
        ASSERT_EQ(std::rename(dir.Write(name + ".tmp", bytes).c_str(), path.c_str()), 0);
        break;
    case Rewrite::deleteAndRecreate:
        ASSERT_EQ(std::remove(path.c_str()), 0);
        dir.Write(name, bytes);
        break;
    }
}
