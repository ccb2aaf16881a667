// A chart table held as plain strings, for callers without a JVM (the
// gallery tool, benchmarks, tests). A missing element is std::nullopt.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmira/charts/chart_rows.h"
#include "base/bounded_text.h"

namespace velmira::charts {

class StringRows final : public ChartRows {
 public:
  StringRows() = default;
  explicit StringRows(std::vector<std::optional<std::string>> rows) : rows_(std::move(rows)) {}

  int count() override { return static_cast<int>(rows_.size()); }

  bool read(int i, char* buf, std::size_t cap) override {
    if (i < 0 || i >= count() || !rows_[i].has_value()) return false;
    copy_text(buf, cap, rows_[i]->c_str());
    return true;
  }

  void write(int i, const char* text) override {
    if (i >= 0 && i < count()) rows_[i] = std::string(text);
  }

  const std::vector<std::optional<std::string>>& rows() const { return rows_; }
  std::vector<std::optional<std::string>>& rows() { return rows_; }

 private:
  std::vector<std::optional<std::string>> rows_;
};

}  // namespace velmira::charts
