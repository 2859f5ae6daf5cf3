// kelvox-cli's manual page and its --help describe the same options: an
// option added to one and forgotten in the other fails here.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/cli.h"
#include "testutil.h"

#ifndef KELVOX_CLI_MANUAL
#error "KELVOX_CLI_MANUAL must name kelvox-cli's manual source"
#endif

namespace kelvox {
namespace {

using Names = std::set<std::string>;

std::string helptext() {
    std::ostringstream text, errors;
    const int status = runcli({"--help"}, {0, 1, &text, &errors, nullptr});
    EXPECT_EQ(status, 0) << errors.str();
    return text.str();
}

// Each line that matches `entry` gives one entry: its capture groups that
// matched, joined by ", " (so "-f, --frequency" or "--stereo").
Names entries(const std::string& text, const std::regex& entry) {
    Names found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, entry)) continue;
        std::string joined;
        for (std::size_t i = 1; i < m.size(); ++i) {
            if (!m[i].matched) continue;
            if (!joined.empty()) joined += ", ";
            joined += m[i].str();
        }
        found.insert(joined);
    }
    return found;
}

// Every option name anywhere in the text, not inside a word ("kelvox-cli",
// "UTF-8" and "Shift-JIS" are no options): a long name, or a dash and one
// letter, which a value may follow ("-f600").
Names mentions(const std::string& text) {
    static const std::regex option("(?:^|[^A-Za-z0-9_-])(--[A-Za-z][A-Za-z0-9-]*|-[A-Za-z])");
    Names found;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        found.insert((*it)[1].str());
    return found;
}

// The help lists an option as "  -f, --frequency HZ  ..." or "      --stereo  ...",
// near the start of the line; its explanations run on further in.
const std::regex kHelpEntry("^ {1,8}(?:(-[A-Za-z0-9])(?:, (--[A-Za-z0-9][A-Za-z0-9-]*))?|(--[A-Za-z0-9][A-Za-z0-9-]*))(?: |$)");
// The manual defines an option on a line of its own: "*-f*, *--frequency* _HZ_".
const std::regex kManualEntry("^\\*(?:(-[A-Za-z0-9])\\*(?:, \\*(--[A-Za-z0-9][A-Za-z0-9-]*)\\*)?|(--[A-Za-z0-9][A-Za-z0-9-]*)\\*)");

std::string list(const Names& names) {
    std::string out;
    for (const std::string& n : names) out += " '" + n + "'";
    return out.empty() ? " (none)" : out;
}

Names minus(const Names& a, const Names& b) {
    Names out;
    for (const std::string& n : a)
        if (!b.count(n)) out.insert(n);
    return out;
}

TEST(Manual, DefinesTheOptionsTheHelpLists) {
    const Names help = entries(helptext(), kHelpEntry);
    const Names manual = entries(test::readfile(KELVOX_CLI_MANUAL), kManualEntry);
    // Both readings must find the options every version has, or the
    // comparison below would pass on two empty lists.
    for (const char* always : {"-h, --help", "-o, --output", "--version"}) {
        EXPECT_TRUE(help.count(always)) << always << " not found in --help; found:" << list(help);
        EXPECT_TRUE(manual.count(always)) << always << " not found in the manual; found:" << list(manual);
    }
    EXPECT_TRUE(minus(help, manual).empty())
        << "listed by --help, not defined in " KELVOX_CLI_MANUAL ":" << list(minus(help, manual));
    EXPECT_TRUE(minus(manual, help).empty())
        << "defined in " KELVOX_CLI_MANUAL ", not listed by --help:" << list(minus(manual, help));
}

TEST(Manual, NamesNoOptionTheHelpDoesNot) {
    const Names help = mentions(helptext());
    const Names manual = mentions(test::readfile(KELVOX_CLI_MANUAL));
    EXPECT_TRUE(help.count("--frequency") && help.count("-o")) << "found:" << list(help);
    EXPECT_TRUE(minus(help, manual).empty())
        << "named by --help, not in " KELVOX_CLI_MANUAL ":" << list(minus(help, manual));
    EXPECT_TRUE(minus(manual, help).empty())
        << "named in " KELVOX_CLI_MANUAL ", not by --help:" << list(minus(manual, help));
}

}  // namespace
}  // namespace kelvox
