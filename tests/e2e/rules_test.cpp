// nebula --rules: the rules as built in, through the pager at a terminal
// and as they are into a pipe; and the manual page carries them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "e2e/logged_game.h"

namespace nebula::e2e {
namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Rules, ThroughThePagerAtATerminalAndAsTheyAreIntoAPipe) {
    const std::string rules = readText(std::string(NEBULA_SOURCE_DIR) + "/docs/rules.md");
    ASSERT_NE(rules.find("## Battles"), std::string::npos);

    // Into a pipe: the text of docs/rules.md, byte for byte.
    const std::string err =
        (std::filesystem::temp_directory_path() / ("nebula-rules-" + std::to_string(getpid()))).string();
    testing::CommandRun piped = testing::runCommand("'" + gameBinary() + "' --rules 2>'" + err + "'");
    const std::string said = readText(err);
    std::filesystem::remove(err);
    EXPECT_EQ(piped.status, 0) << piped << "\nstderr:\n" << said;
    EXPECT_EQ(piped.output, rules) << "stderr:\n" << said;

    // At a terminal: through $PAGER.
    PtyOptions options;
    options.extraEnv = {"PAGER=sed -n 's/^## /PAGED: /p'"};
    LoggedGame game({"--rules"}, options);
    EXPECT_TRUE(game.waitForText("PAGED: Battles", 5000)) << game.screenText();
    EXPECT_FALSE(game.screenHas("## Battles")) << "the text went through the pager only";
    EXPECT_EQ(game.waitExit(5000), 0);
}

TEST(Rules, TheManualPageCarriesEveryPartOfThem) {
    const std::string rules = readText(std::string(NEBULA_SOURCE_DIR) + "/docs/rules.md");
    const std::string page = readText(NEBULA_MANUAL);
    ASSERT_NE(page.find(".SH RULES\n"), std::string::npos) << NEBULA_MANUAL;
    std::regex heading("^## (.*)$", std::regex::multiline);
    int parts = 0;
    for (std::sregex_iterator it(rules.begin(), rules.end(), heading), end; it != end; ++it, ++parts) {
        EXPECT_NE(page.find(".SS \"" + (*it)[1].str() + "\"\n"), std::string::npos) << (*it)[1];
    }
    EXPECT_GE(parts, 5);
    EXPECT_NE(page.find("more than twice the defence"), std::string::npos) << "the starscan's table";
    EXPECT_EQ(page.find("The rules go here"), std::string::npos);
}

}  // namespace
}  // namespace nebula::e2e
