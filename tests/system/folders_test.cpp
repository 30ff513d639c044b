/*
 * Checks which default paths the folder functions derive from HOME and the XDG variables.
 * ScopedEnv changes a variable for one scope and puts the former state back in its destructor, so
 * cases and tests do not see each other's environment. The first test gives four XDG variables the
 * same value and asks for four paths; the second takes HOME away too.
 */
#include "system/folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace nebula {
namespace {

// Sets (or unsets) an environment variable for one test, as it was after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. A
        // variable that was unset leaves old_ empty, so the destructor unsets it again instead of
        // setting it to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Folders, EveryXdgVariableCountsOnlyAsAnAbsolutePath) {
    ScopedEnv home("HOME", "/home/ann");
    const std::string tmp = "/tmp/nebula-domination-" + std::to_string(getuid()) + "/table";
    struct Case {
        std::optional<std::string> value;
        std::string save, recordings, table, settings;
    };
    const std::string settings = "/home/ann/.config/nebula-domination/settings";
    // Unset, empty and relative values must give the same fallbacks. The table alone falls back to
    // /tmp, with the user id in the folder's name, instead of a folder under HOME.
    const Case cases[] = {
        {"/x", "/x/nebula-domination", "/x/nebula-domination", "/x/nebula-domination/table",
         "/x/nebula-domination/settings"},
        {std::nullopt, "/home/ann/.local/share/nebula-domination", "/home/ann/.local/state/nebula-domination",
         tmp, settings},
        {"", "/home/ann/.local/share/nebula-domination", "/home/ann/.local/state/nebula-domination", tmp,
         settings},
        {"relative/dir", "/home/ann/.local/share/nebula-domination",
         "/home/ann/.local/state/nebula-domination", tmp, settings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        ScopedEnv data("XDG_DATA_HOME", c.value);
        ScopedEnv state("XDG_STATE_HOME", c.value);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.value);
        ScopedEnv config("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ(defaultSettingsFile(), c.settings);
        EXPECT_EQ(defaultSaveFolder(), c.save);
        EXPECT_EQ(defaultRecordingFolder(), c.recordings);
        EXPECT_EQ(defaultTablePath(), c.table);
    }
}

TEST(Folders, WithoutAHomeTheFoldersAreUnderTheCurrentOne) {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(defaultSaveFolder(), "./.local/share/nebula-domination");
    EXPECT_EQ(defaultRecordingFolder(), "./.local/state/nebula-domination");
}

}  // namespace
}  // namespace nebula
