// docs/protocol.md against the headers that describe the wire: every
// constant the page names has the header's bytes, every constant of the
// headers is on the page (or named here as a part of one), and the
// registration's fields stand in the header's order.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/registration_format.h"
#include "base/wire_format.h"
#include "base/xtier01_format.h"

namespace velmira {
namespace {

std::string page() {
  std::ifstream f(VELMIRA_SOURCE_DIR "/docs/protocol.md");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The page's table rows whose first cell is a `name`: name -> second cell.
std::map<std::string, std::string> rows(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| `", 0) != 0) continue;
    std::size_t end = line.find("` |", 3);
    if (end == std::string::npos) continue;
    std::size_t cell = end + 3;
    std::size_t bar = line.find(" |", cell + 1);
    std::string second = line.substr(cell, bar - cell);
    while (!second.empty() && second.front() == ' ') second.erase(0, 1);
    out[line.substr(3, end - 3)] = second;
  }
  return out;
}

// The names of a header's "inline constexpr" constants.
std::vector<std::string> header_constants(const char* header) {
  std::ifstream f(std::string(VELMIRA_SOURCE_DIR "/base/") + header);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("inline constexpr ", 0) != 0) continue;
    std::size_t eq = line.find(" =");
    if (eq == std::string::npos) continue;
    std::string decl = line.substr(0, eq);
    if (decl.size() > 2 && decl.compare(decl.size() - 2, 2, "[]") == 0) decl.resize(decl.size() - 2);
    out.push_back(decl.substr(decl.rfind(' ') + 1));
  }
  EXPECT_FALSE(out.empty()) << header << " has no constants";
  return out;
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return "`" + out + "`";
}

std::string text_of(const char* s) { return hex(s); }
std::string char_of(char c) { return hex(std::string_view(&c, 1)); }

TEST(ProtocolDoc, ConstantsHaveTheHeadersBytes) {
  const std::map<std::string, std::string> expected = {
      {"kTerminator", text_of(kTerminator)},
      {"kBar", char_of(kBar)},
      {"kFS", char_of(kFS)},
      {"kGS", char_of(kGS)},
      {"kRS", char_of(kRS)},
      {"kUS", char_of(kUS)},
      {"kESC", char_of(kESC)},
      {"null_str", text_of(null_str)},
      {"kPing", text_of(kPing)},
      {"kPingReply", text_of(kPingReply)},
      {"kAgentActive", char_of(kAgentActive)},
      {"kJavaAgentKind", text_of(kJavaAgentKind)},
      {"kDbAgentKind", text_of(kDbAgentKind)},
      {"kDbAgentVendor", text_of(kDbAgentVendor)},
      {"kHeapNoticePrefix", text_of(kHeapNoticePrefix)},
      {"kNoProcessing", text_of(kNoProcessing)},
      {"kLogLevelSetting", text_of(kLogLevelSetting)},
      {"kHeapDirSetting", text_of(kHeapDirSetting)},
      {"kRetrySetting", text_of(kRetrySetting)},
      {"kActiveThreadsSetting", text_of(kActiveThreadsSetting)},
      {"kCzpRequest", text_of(kCzpRequest)},
      {"kStatusProbe", text_of(kStatusProbe)},
      {"kHeapDumpStarted", text_of(kHeapDumpStarted)},
      {"kXtierRequestName", text_of(kXtierRequestName)},
      {"kXtierListSeparator", char_of(kXtierListSeparator)},
      {"kSettingOptions", std::to_string(kSettingOptions)},
      {"kXtierOptions", std::to_string(kXtierOptions)},
      {"kXtierParamsMax", std::to_string(kXtierParamsMax)},
      {"kFirstMessageMax", std::to_string(kFirstMessageMax)},
      {"kFirstMessageLimit", std::to_string(kFirstMessageLimit)},
      {"kRegistrationMinFields", std::to_string(kRegistrationMinFields)},
      {"kHeapNoticeFields", std::to_string(kHeapNoticeFields)},
      {"kConnectAnswerFields", std::to_string(kConnectAnswerFields)},
  };
  const std::map<std::string, std::string> on_page = rows(page());
  ASSERT_FALSE(on_page.empty()) << "docs/protocol.md has no constant tables";
  for (const auto& [name, bytes] : expected) {
    auto it = on_page.find(name);
    ASSERT_NE(it, on_page.end()) << name << " is not on docs/protocol.md";
    EXPECT_EQ(it->second, bytes) << name;
  }
  // A constant of the headers that neither this test nor the page knows:
  // one added to the wire needs its row here and on the page.
  for (const char* header : {"wire_format.h", "registration_format.h", "xtier01_format.h"}) {
    for (const std::string& name : header_constants(header)) {
      if (name == "kStatusCommand" || name == "kStatusSize" || name == "kTerminatorLen" ||
          name == "kRegistrationHeadLen" || name == "kHeapNoticePrefixLen" || name == "kConnectAnswerMax" ||
          name == "kXtierAgentError") {
        continue;  // parts or lengths of constants above, or texts the page gives in words
      }
      EXPECT_TRUE(expected.count(name)) << name << " (" << header << ") is not on docs/protocol.md";
    }
  }
  // A constant on the page that the headers no longer have.
  for (const auto& [name, bytes] : on_page) {
    if (name.rfind('k', 0) == 0 || name == "null_str") {
      EXPECT_TRUE(expected.count(name)) << name << " is only on the page";
    }
  }
}

TEST(ProtocolDoc, RegistrationFieldsInTheHeadersOrder) {
  // The header's order, by its enum.
  std::vector<std::string> names(kRegistrationFields);
  names[kVendorField] = "vendor";
  names[kVersionField] = "version";
  names[kAgentIdField] = "agentId";
  names[kOsField] = "os";
  names[kUserField] = "user";
  names[kLogLevelField] = "logLevel";
  names[kMaxHeapField] = "maxHeap";
  names[kCpuCountField] = "cpuCount";
  names[kJvmIdPropField] = "jvmIdProp";
  names[kJvmGroupIdPropField] = "jvmGroupIdProp";
  names[kAddressesField] = "addresses";
  names[kRmiPortField] = "rmiPort";
  names[kPoolField] = "pool";
  names[kOptimizationLevelField] = "optimizationLevel";
  names[kInputArgumentsField] = "inputArguments";
  const std::string text = page();
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_FALSE(names[i].empty()) << "field " << i << " has no name in this test";
    std::string row = "| " + std::to_string(i + 1) + " | " + names[i] + " |";
    EXPECT_NE(text.find(row), std::string::npos) << row;
  }
  EXPECT_EQ(text.find("| " + std::to_string(names.size() + 1) + " | "), std::string::npos)
      << "the page lists more fields than the header";
}

}  // namespace
}  // namespace velmira
