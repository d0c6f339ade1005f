/*
 * Builds the run's report page as one string: the constructor fixes the title and column headings,
 * addRow collects rows in run order, and render writes the head with its inline style, a summary
 * count, one table row per file, then one section per file that has a spectrogram. Both of
 * render's loops pass the same row index to sectionId, so each table link and its section agree.
 * Text taken from rows goes through escape, and file names used as src go through linkTo.
 */
#include "report/HtmlReport.h"

#include <cstdio>
#include <sstream>
#include <utility>

namespace sonoloom::tools::denoise {

namespace {

// Inline, so the page needs nothing but itself; readable in light and dark browsers alike.
constexpr const char* kStyle = R"(
body { font-family: system-ui, sans-serif; margin: 1.5em; color: #1d1d1f; background: #fff; }
h1 { font-size: 1.4em; }
h2 { font-size: 1.15em; margin-top: 2em; }
table { border-collapse: collapse; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.3em 0.6em; text-align: right; }
th { background: #f0f0f3; }
td.name, th.name { text-align: left; }
td { white-space: nowrap; }
td:last-child { white-space: normal; text-align: left; }
tr.failed td { background: #fdecea; }
img.spectrogram { max-width: 100%; height: auto; border: 1px solid #ccc; }
.players { display: flex; flex-wrap: wrap; gap: 2em; }
figure { margin: 0.5em 0; }
figcaption { font-size: 0.9em; margin-bottom: 0.3em; }
p.note { color: #666; }
)";

// One-based, so row 0 becomes "file-1"; render calls it for both the table link and the section
// id, which must match.
std::string sectionId(std::size_t index) {
    return "file-" + std::to_string(index + 1);
}

}  // namespace

HtmlReport::HtmlReport(std::string reportTitle, std::vector<std::string> columnNames)
    : title(std::move(reportTitle)), columns(std::move(columnNames)) {}

void HtmlReport::addRow(Row row) {
    rows.push_back(std::move(row));
}

std::vector<bool> HtmlReport::chooseSample(std::size_t files, std::size_t limit) {
    // Every entry starts true when there is no limit or the limit covers all files, and false
    // otherwise; the early return then hands back the all-true vector.
    std::vector<bool> chosen(files, limit == 0 || limit >= files);
    if (limit == 0 || limit >= files) {
        return chosen;
    }
    // The middle of each of `limit` equal shares of the run.
    for (std::size_t i = 0; i < limit; ++i) {
        // Picks index floor((2i+1)·files/(2·limit)); with 10 files and a limit of 3 that gives 1,
        // 5 and 8. Since limit < files, consecutive picks differ by more than one and the last
        // stays below files, so exactly limit entries are true.
        chosen[(2 * i + 1) * files / (2 * limit)] = true;
    }
    return chosen;
}

// Replaces the five characters that matter in HTML text and in quoted attributes, so the result
// serves both element content and the alt attribute; every other byte, UTF-8 included, passes
// unchanged.
std::string HtmlReport::escape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string HtmlReport::linkTo(const std::string& name) {
    std::string link;
    // Each byte is encoded on its own, so a multi-byte UTF-8 character becomes several %XX groups,
    // and a '/' becomes %2F. Reading as unsigned char keeps bytes above 127 at two hex digits,
    // which with '%' and the terminator fills the four-byte buffer.
    for (unsigned char c : name) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            link += static_cast<char>(c);
        } else {
            char encoded[4];
            std::snprintf(encoded, sizeof(encoded), "%%%02X", c);
            link += encoded;
        }
    }
    return link;
}

std::string HtmlReport::render() const {
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         // An empty icon: otherwise a browser looks for favicon.ico.
         << "<link rel=\"icon\" href=\"data:,\">\n"
         << "<title>" << escape(title) << "</title>\n<style>" << kStyle << "</style>\n</head>\n"
         << "<body>\n<h1>" << escape(title) << "</h1>\n";
    // Counted first so the summary can read, for example, "12 files, 2 failed." before the table.
    std::size_t failed = 0;
    for (const Row& row : rows) {
        failed += row.failed ? 1 : 0;
    }
    html << "<p>" << rows.size() << (rows.size() == 1 ? " file" : " files");
    if (failed > 0) {
        html << ", " << failed << " failed";
    }
    html << ".</p>\n";

    html << "<table>\n<thead><tr><th class=\"name\">File</th>";
    for (const std::string& column : columns) {
        html << "<th>" << escape(column) << "</th>";
    }
    html << "</tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // The failed class gives the whole row the tinted background from kStyle.
        html << (row.failed ? "<tr class=\"failed\">" : "<tr>") << "<td class=\"name\">";
        // Only rows with a spectrogram get a section below, so only they get a link; the others
        // stay plain text.
        if (!row.assets.spectrogram.empty()) {
            html << "<a href=\"#" << sectionId(i) << "\">" << escape(row.name) << "</a>";
        } else {
            html << escape(row.name);
        }
        html << "</td>";
        // Cells are written as given; nothing here checks their number against the headings.
        for (const std::string& cell : row.cells) {
            html << "<td>" << escape(cell) << "</td>";
        }
        html << "</tr>\n";
    }
    html << "</tbody>\n</table>\n";

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReportAssets& assets = rows[i].assets;
        if (assets.spectrogram.empty()) {
            continue;
        }
        html << "<section id=\"" << sectionId(i) << "\">\n<h2>" << escape(rows[i].name)
             << "</h2>\n<img class=\"spectrogram\" src=\"" << linkTo(assets.spectrogram)
             << "\" alt=\"Spectrogram of " << escape(rows[i].name)
             << ": input above, output below, voice activity at the bottom\">\n";
        // The players need both excerpts; with only one of them, neither is shown.
        if (!assets.inputExcerpt.empty() && !assets.outputExcerpt.empty()) {
            char stretch[96];
            // With a start of 12.04 s and 8 s of excerpt, the caption shows 12.0 and 20.0 s, each
            // to one decimal.
            std::snprintf(stretch, sizeof(stretch), "%.1f\xe2\x80\x93%.1f s",
                          assets.excerptStartSeconds,
                          assets.excerptStartSeconds + assets.excerptSeconds);
            html << "<div class=\"players\">\n";
            // The pairs hold references to the two names in assets, and give input first, then
            // output.
            for (const auto& [label, file] :
                 {std::pair<const char*, const std::string&>{"Input", assets.inputExcerpt},
                  {"Output (denoised)", assets.outputExcerpt}}) {
                html << "<figure><figcaption>" << label << ", " << stretch
                     << "</figcaption><audio controls preload=\"metadata\" src=\"" << linkTo(file)
                     << "\"></audio></figure>\n";
            }
            html << "</div>\n";
        }
        // The note, when set, says why pictures or excerpts are missing.
        if (!assets.note.empty()) {
            html << "<p class=\"note\">" << escape(assets.note) << "</p>\n";
        }
        html << "</section>\n";
    }
    html << "</body>\n</html>\n";
    return html.str();
}

}  // namespace sonoloom::tools::denoise
