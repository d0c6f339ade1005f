#pragma once

#include "report/ReportAssets.h"

#include <cstddef>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// The report of a run as one self-contained HTML page: a table of every file with its figures,
// then, for the files that have them, the spectrogram picture and two players, input and output,
// to listen A/B. Everything it links to is a relative name in the same directory; nothing is
// fetched from anywhere, and no script is needed.
class HtmlReport {
public:
    struct Row {
        std::string name;                // the input as named on the command line
        std::vector<std::string> cells;  // one per column after the name
        bool failed = false;
        ReportAssets assets;
    };

    // columns: the headings after "File".
    HtmlReport(std::string title, std::vector<std::string> columns);

    void addRow(Row row);
    std::string render() const;

    // Which of `files` files get pictures and players when at most `limit` may (0: all): evenly
    // spread over the run, the same every time.
    static std::vector<bool> chooseSample(std::size_t files, std::size_t limit);

    static std::string escape(const std::string& text);
    // A relative file name as a URL path: everything but unreserved characters percent-encoded.
    static std::string linkTo(const std::string& name);

private:
    std::string title;
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

}  // namespace sonoloom::tools::denoise
