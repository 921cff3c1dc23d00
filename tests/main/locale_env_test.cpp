/*
 * Checks how the window title and the boot language are chosen from the locale variables. The
 * process environment is not touched: env_of turns a map into the lookup function that the code
 * under test takes, so each case states its whole environment. The title follows the locale
 * variables with LANGUAGE on top of them, while the boot language ignores LANGUAGE and passes over
 * values it cannot use.
 */
#include "src/main/locale_env.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using tavlo::english_title;
using tavlo::persian_title;

// A fixed environment: every variable not named is unset.
tavlo::GetEnv env_of(const std::map<std::string, std::string>& vars) {
    // The lambda keeps a reference to the map and hands out pointers into its strings, so the map
    // must outlive the returned function; the callers pass a map from their case array. A missing
    // name gives null, a name set to "" gives an empty string.
    return [&vars](const char* name) -> const char* {
        const auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
}

struct TitleCase {
    std::map<std::string, std::string> vars;
    std::string_view title;
};

TEST(WindowTitle, follows_the_messages_language) {
    const std::string nbsp = "\xC2\xA0", ideographic_space = "\xE3\x80\x80";
    // LANGUAGE counts only beside a set locale other than C or POSIX: LANG=C keeps English, but
    // lower-case c lets LANGUAGE=fa through. Its first non-blank entry decides alone, so en:fa is
    // English even with a Persian LANG, and ": :fa" is Persian. When all entries are blank, LANG
    // decides again.
    const TitleCase cases[] = {
        {{}, english_title},
        {{{"LANG", "fa_IR.UTF-8"}}, persian_title},
        {{{"LANG", "FA"}}, persian_title},
        {{{"LANG", "fas@latin"}}, persian_title},
        {{{"LANG", "prs_AF"}}, persian_title},
        {{{"LANG", "far"}}, english_title},
        {{{"LANG", "farsi"}}, english_title},
        {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "fa_IR.UTF-8"}}, english_title},
        {{{"LC_MESSAGES", "fa_IR"}, {"LANG", "en_US"}}, persian_title},
        {{{"LC_ALL", "   "}, {"LANG", "fa_IR"}}, persian_title},
        {{{"LC_ALL", nbsp + ideographic_space}, {"LANG", "fa_IR"}}, persian_title},
        {{{"LANG", nbsp + "fa_IR" + "\t"}}, persian_title},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "fa"}}, english_title},
        {{{"LANG", "POSIX"}, {"LANGUAGE", "fa"}}, english_title},
        {{{"LANG", "C"}, {"LANGUAGE", "fa"}}, english_title},
        {{{"LANGUAGE", "fa"}}, english_title},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fa:en"}}, persian_title},
        {{{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "en:fa"}}, english_title},
        {{{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", " : "}}, persian_title},
        {{{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "::"}}, persian_title},
        {{{"LANG", "en_US"}, {"LANGUAGE", " pes_IR "}}, persian_title},
        {{{"LANG", "en_US"}, {"LANGUAGE", ": :fa"}}, persian_title},
        {{{"LANG", "c"}, {"LANGUAGE", "fa"}}, persian_title},
        {{{"LANG", "posix"}, {"LANGUAGE", "per"}}, persian_title},
        {{{"LANG", "_fa"}}, english_title},
        // A value that is not valid UTF-8 counts as unset.
        {{{"LC_ALL", "en_US\xFF"}, {"LANG", "fa_IR"}}, persian_title},
        {{{"LANG", "en_US"}, {"LANGUAGE", "fa\xFF"}}, english_title},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [k, v] : c.vars) trace += k + "=" + v + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(tavlo::window_title_for_locale(env_of(c.vars)), c.title);
    }
}

TEST(WindowTitle, persian_names) {
    // The language part must match as a whole, in either case, after blanks are trimmed: far is
    // not Persian. A leading separator leaves that part empty, so _fa is not Persian either.
    const std::pair<const char*, bool> cases[] = {
        {"fa", true},   {"FA", true},      {"Fas", true},   {"per", true},  {"pes_IR", true},
        {"prs-AF", true}, {"fa.UTF-8", true}, {"fa@x", true}, {" fa ", true}, {"far", false},
        {"", false},    {"  ", false},     {"_fa", false},  {"-fa", false}, {"f", false},
        {"en", false},
    };
    for (const auto& [name, persian] : cases) EXPECT_EQ(tavlo::is_persian_locale(name), persian) << name;
}

struct BootCase {
    std::map<std::string, std::string> vars;
    const char* language;
};

TEST(BootLanguage, is_the_first_two_byte_language_part) {
    // A variable without a two-byte language part is passed over and does not end the search: ast
    // is three bytes long, so LC_MESSAGES=pt_BR gives pt before LANG is asked. C and POSIX have
    // one and five bytes and drop out by length. The result is lower-cased, and it is empty when
    // no variable fits.
    const BootCase cases[] = {
        {{}, ""},
        {{{"LC_ALL", "C"}, {"LANG", "fa_IR.UTF-8"}}, "fa"},
        {{{"LC_ALL", "POSIX"}}, ""},
        {{{"LANG", "EN-us"}}, "en"},
        {{{"LC_MESSAGES", "de_DE@euro"}}, "de"},
        {{{"LANG", "ast_ES"}}, ""},
        {{{"LANG", ""}}, ""},
        {{{"LC_ALL", "ast_ES"}, {"LC_MESSAGES", "pt_BR"}, {"LANG", "fa"}}, "pt"},
        {{{"LC_ALL", "fa\xFF"}, {"LANG", "de"}}, "de"},
        // Two bytes, not two letters: a lone non-ASCII letter of two bytes counts.
        {{{"LANG", "\xC3\x89"}}, "\xC3\xA9"},
        // The language variable plays no part.
        {{{"LANGUAGE", "fa"}}, ""},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [k, v] : c.vars) trace += k + "=" + v + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(tavlo::boot_language(env_of(c.vars)), c.language);
    }
}

}  // namespace
