/*
 * These tests check HtmlReport, which collects named rows of cells and optional assets and renders
 * them into one HTML page, and its static helpers linkTo and chooseSample. The page is checked as
 * text: substrings are counted and found, and a regex pulls out every src and href to prove that
 * each one is a relative name, a fragment or a data: URL. rowWithAssets builds a row with a
 * spectrogram picture and input and output excerpts, so the tests can tell rows with assets from
 * plain and failed ones. The sample test checks that chooseSample's choice has the right size, is
 * repeatable and is spread across the list.
 */
#include "report/HtmlReport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <numeric>
#include <regex>
#include <set>

namespace sonoloom::tools::denoise {
namespace {

// The search restarts one character after each match, so overlapping matches are counted. Counting
// "aa" in "aaa" gives 2.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// The three asset names are derived from stem, so a test can look for stem + ".png" and the two
// excerpt names in the page.
HtmlReport::Row rowWithAssets(const std::string& name, const std::string& stem) {
    HtmlReport::Row row;
    row.name = name;
    row.cells = {"12.0 s", "-4.1 dB"};
    row.assets.spectrogram = stem + ".png";
    row.assets.inputExcerpt = stem + "-input.wav";
    row.assets.outputExcerpt = stem + "-output.wav";
    row.assets.excerptStartSeconds = 2.0;
    row.assets.excerptSeconds = 8.0;
    return row;
}

// Only the first of the three rows has assets. The page should therefore hold one picture and two
// players, and the plain and failed rows should hold none.
TEST(HtmlReportTest, EveryFileInTheTablePicturesAndPlayersOnlyWhereMade) {
    HtmlReport report("sonoloom-denoise report", {"Duration", "Level change"});
    report.addRow(rowWithAssets("talk one.wav", "001-talk_one"));
    HtmlReport::Row plain;
    plain.name = "other.wav";
    plain.cells = {"3.0 s", "n/a"};
    report.addRow(plain);
    HtmlReport::Row failed;
    failed.name = "broken.wav";
    failed.cells = {"n/a", "n/a"};
    failed.failed = true;
    report.addRow(failed);
    const std::string html = report.render();

    // "<tr" also matches "<tr class=...>", so both plain and failed rows are counted alongside the
    // heading row.
    EXPECT_EQ(count(html, "<tr"), 4u);  // heading and three files
    EXPECT_EQ(count(html, "<img "), 1u);
    EXPECT_EQ(count(html, "<audio "), 2u);
    EXPECT_NE(html.find("src=\"001-talk_one.png\""), std::string::npos);
    EXPECT_NE(html.find("src=\"001-talk_one-input.wav\""), std::string::npos);
    EXPECT_NE(html.find("src=\"001-talk_one-output.wav\""), std::string::npos);
    EXPECT_NE(html.find("<tr class=\"failed\"><td class=\"name\">broken.wav</td>"),
              std::string::npos);
    // The summary counts all rows and, separately, those marked failed.
    EXPECT_NE(html.find("3 files, 1 failed"), std::string::npos);
    // Anchors are numbered from 1 in row order, and each name in the table links to its own row's
    // id.
    EXPECT_NE(html.find("<a href=\"#file-1\">talk one.wav</a>"), std::string::npos);
    EXPECT_NE(html.find("id=\"file-1\""), std::string::npos);
    EXPECT_NE(html.find("<td>-4.1 dB</td>"), std::string::npos);
}

TEST(HtmlReportTest, NothingOnThePageReachesOutside) {
    HtmlReport report("report", {"Duration"});
    report.addRow(rowWithAssets("a.wav", "001-a"));
    const std::string html = report.render();
    // Every link is a plain relative name, a fragment or a data: URL.
    const std::regex reference(R"((?:src|href)="([^"]*)\")");
    std::size_t references = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
         it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1];
        ++references;
        // A "//" would allow a protocol-relative or absolute URL, and a leading '/' a path from
        // the server root. A ':' is accepted only inside a data: URL.
        EXPECT_EQ(target.find("//"), std::string::npos) << target;
        EXPECT_NE(target.front(), '/') << target;
        const bool local = target.rfind("data:", 0) == 0 || target.front() == '#' ||
                           target.find(':') == std::string::npos;
        EXPECT_TRUE(local) << target;
    }
    // With one row holding assets, the expected five are the icon, the name's anchor link, the
    // picture and the two players.
    EXPECT_EQ(references, 5u);  // icon, anchor, picture, two players
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("@import"), std::string::npos);
    EXPECT_EQ(html.find("url("), std::string::npos);
}

TEST(HtmlReportTest, NamesAreEscapedAndLinksEncoded) {
    HtmlReport report("<b>&", {"Duration"});
    // The name carries a script tag and a double quote, which must be escaped both in text and
    // wherever the name appears inside an attribute.
    HtmlReport::Row row = rowWithAssets("<script>alert(1)</script>\".wav", "001-x");
    // A space, '#' or '?' left as they are would end or alter the URL, so each must become %XX in
    // the src.
    row.assets.spectrogram = "a b#?.png";
    report.addRow(row);
    const std::string html = report.render();
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;.wav"), std::string::npos);
    EXPECT_NE(html.find("<title>&lt;b&gt;&amp;</title>"), std::string::npos);
    EXPECT_NE(html.find("src=\"a%20b%23%3F.png\""), std::string::npos);
    EXPECT_EQ(HtmlReport::linkTo("001-Day_1.png"), "001-Day_1.png");
    // Letters, digits, '-', '_' and '.' pass through unchanged, while each byte outside ASCII
    // becomes its own uppercase %XX.
    EXPECT_EQ(HtmlReport::linkTo("\xc3\xa9t\xc3\xa9.wav"), "%C3%A9t%C3%A9.wav");
}

// limit 0 means no limit, as the NoLimit case shows, and expected is how many files should be
// chosen.
struct SampleCase {
    const char* name;
    std::size_t files;
    std::size_t limit;
    std::size_t expected;
};

// Test names in ctest show the case's name, not its bytes.
void PrintTo(const SampleCase& c, std::ostream* out) {
    *out << c.name;
}

class HtmlReportSampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(HtmlReportSampleTest, SampleIsBoundedSpreadAndRepeatable) {
    const SampleCase& c = GetParam();
    const std::vector<bool> chosen = HtmlReport::chooseSample(c.files, c.limit);
    ASSERT_EQ(chosen.size(), c.files);
    EXPECT_EQ(static_cast<std::size_t>(std::count(chosen.begin(), chosen.end(), true)), c.expected);
    // A second call with the same arguments must choose exactly the same files, so the choice is
    // deterministic.
    EXPECT_EQ(chosen, HtmlReport::chooseSample(c.files, c.limit));
    // The spread check needs at least two chosen files and at least one left out.
    if (c.expected >= 2 && c.expected < c.files) {
        // Spread: neither all at the start nor all at the end.
        const auto first = std::find(chosen.begin(), chosen.end(), true) - chosen.begin();
        const auto last = chosen.rend() - std::find(chosen.rbegin(), chosen.rend(), true) - 1;
        // The first chosen index must come before files / expected, and the last must be at or
        // after files - files / expected. For 10 of 1000 that means first < 100 and last >= 900.
        // For 3 of 4, where 4 / 3 = 1, both the first and the last file must be chosen.
        EXPECT_LT(static_cast<std::size_t>(first), c.files / c.expected);
        EXPECT_GE(static_cast<std::size_t>(last), c.files - c.files / c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlReportSampleTest,
    ::testing::Values(SampleCase{"NoLimit", 7, 0, 7}, SampleCase{"LimitAboveCount", 3, 10, 3},
                      SampleCase{"LimitEqualsCount", 5, 5, 5}, SampleCase{"OneOfMany", 1000, 1, 1},
                      SampleCase{"TenOfAThousand", 1000, 10, 10},
                      SampleCase{"ThreeOfFour", 4, 3, 3}, SampleCase{"NoFiles", 0, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise
