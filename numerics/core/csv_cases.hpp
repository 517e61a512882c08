#pragma once
// Test-only: runs a table of golden cases (a CSV file with a header row, committed under a
// testdata/ directory) through a computation and compares chosen columns, each with its own
// tolerance. A row passes a column when
//     |got - want| <= rel·max(1, row[cond_column])·|want| + abs + scale_factor·row[scale_column]
// (a missing cond_column or scale_column counts as 1 and 0), and a non-finite want (a log of
// zero) must be matched exactly. cond_column carries a row's condition number, for results
// whose sensitivity to the computed quantity varies from row to row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace csv_cases {

// One row: its line number and its fields by column name.
struct Row {
    int line = 0;
    std::map<std::string, std::string> fields;

    const std::string& text(const std::string& column) const {
        auto it = fields.find(column);
        if (it == fields.end()) {
            ADD_FAILURE() << "no column " << column;
            static const std::string empty;
            return empty;
        }
        return it->second;
    }
    double number(const std::string& column) const {
        return std::strtod(text(column).c_str(), nullptr);
    }
    std::string describe() const {
        std::ostringstream s;
        s << "line " << line << ":";
        for (const auto& [k, v] : fields) s << " " << k << "=" << v;
        return s.str();
    }
};

// A field of numbers separated by blanks (a row's argument list), read with strtod.
inline std::vector<double> numbers(const std::string& field) {
    std::vector<double> out;
    const char* p = field.c_str();
    for (;;) {
        char* end = nullptr;
        const double x = std::strtod(p, &end);
        if (end == p) break;
        out.push_back(x);
        p = end;
    }
    return out;
}

// Tolerance of one compared column.
struct Check {
    std::string column;
    double rel = 0.0;
    double abs = 0.0;
    std::string scale_column = {};
    double scale_factor = 0.0;
    std::string cond_column = {};
};

inline std::string testdata_path(const std::string& relative) {
    return std::string(XMD_SOURCE_DIR) + "/" + relative;
}

inline std::vector<Row> load(const std::string& path) {
    std::ifstream in(path);
    std::vector<Row> rows;
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return rows;
    }
    auto split = [](const std::string& line) {
        std::vector<std::string> out;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, ',')) out.push_back(field);
        if (!line.empty() && line.back() == ',') out.emplace_back();  // an empty last field
        return out;
    };
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = split(line);
    int number = 1;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        std::vector<std::string> values = split(line);
        if (values.size() != header.size()) {
            ADD_FAILURE() << path << " line " << number << ": " << values.size() << " fields";
            continue;
        }
        Row row;
        row.line = number;
        for (size_t i = 0; i < header.size(); ++i) row.fields[header[i]] = values[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

// The computation fills the outputs by column name and returns false when it fails.
using Computation = std::function<bool(const Row&, std::map<std::string, double>*)>;

// Runs every row of the table; returns the number of rows run.
inline int run(const std::string& relative_path, const std::vector<Check>& checks,
               const Computation& compute) {
    const std::vector<Row> rows = load(testdata_path(relative_path));
    EXPECT_FALSE(rows.empty()) << relative_path;
    for (const Row& row : rows) {
        std::map<std::string, double> got;
        if (!compute(row, &got)) {
            ADD_FAILURE() << relative_path << " failed at " << row.describe();
            continue;
        }
        for (const Check& c : checks) {
            const double want = row.number(c.column);
            auto it = got.find(c.column);
            if (it == got.end()) {
                ADD_FAILURE() << "no output for " << c.column;
                continue;
            }
            const double value = it->second;
            if (!std::isfinite(want)) {
                EXPECT_EQ(value, want) << c.column << " " << relative_path << " " << row.describe();
                continue;
            }
            double rel = c.rel;
            if (!c.cond_column.empty()) rel *= std::max(1.0, row.number(c.cond_column));
            double allowed = rel * std::fabs(want) + c.abs;
            if (!c.scale_column.empty()) allowed += c.scale_factor * row.number(c.scale_column);
            EXPECT_LE(std::fabs(value - want), allowed)
                << c.column << " got " << value << " want " << want << " in " << relative_path
                << " " << row.describe();
        }
    }
    return static_cast<int>(rows.size());
}

}  // namespace csv_cases
