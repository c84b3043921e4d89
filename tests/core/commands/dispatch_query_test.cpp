/*
 * Sends the catalogue's read commands through invoke_handler to a prepared library and checks the
 * JSON that comes back. The fixture registers the database as managed state and fills it, and its
 * call helper turns an error answer into a test failure, so the tests handle only answer text.
 * Longer answers are parsed into ordered_json, which keeps keys in the order they were written,
 * while short ones are compared as raw text.
 */
#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/library.h"

namespace tolvy::commands {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The catalogue's read commands through the dispatcher, over the standard
// library: the answers' JSON text and key order as the page reads them.
class CatalogueDispatch : public ::testing::Test {
 protected:
  CatalogueDispatch() {
    app_.state.manage<AppDb>(db_);
    // The lock is held only to the end of the constructor, so it is released before a test sends
    // its first command.
    auto lock = db_->lock();
    lib_ = test::make_catalogue_library(lock->conn());
  }

  // The answer text; fails the test on an error answer.
  std::string call(const std::string& name, const std::string& args) {
    Payload p;
    p.json = json::parse(args);
    // Starts as false, so a command that never answers fails the check below just as an error
    // answer does.
    bool ok = false;
    std::string text;
    const bool handled = invoke_handler(app_, name, p, [&](bool success, std::string answer) {
      ok = success;
      text = std::move(answer);
    });
    EXPECT_TRUE(handled) << name;
    EXPECT_TRUE(ok) << name << ": " << text;
    return text;
  }

  // Relies on ordered_json iterating in insertion order; plain json sorts its keys and would hide
  // a change in the written order.
  static std::vector<std::string> keys(const ordered_json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
  }

  // Must stay ahead of app_, whose initialiser uses it.
  test::FakePlatform platform_;
  App app_{platform_};
  std::shared_ptr<AppDb> db_ = test::make_app_db();
  test::CatalogueLibrary lib_;
};

TEST_F(CatalogueDispatch, FileListIsAnArrayOfFileRecords) {
  const auto answer = ordered_json::parse(
      call("get_files", R"({"filters": {"sidebarFilter": "favorites", "sortBy": "name", "sortDir": "asc",
                                        "search": null, "tagIds": [], "bpmIn": []}})"));
  ASSERT_TRUE(answer.is_array());
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(keys(answer[0]),
            (std::vector<std::string>{"id", "folderId", "path", "name", "duration", "bpm", "bpmSource", "fileSize",
                                      "channels", "bitDepth", "sampleRate", "peakAbs", "rmsTotal", "category",
                                      "isFavorite", "comment", "isMissing", "dateAdded", "fileCreatedAt", "tags"}));
  // The names come in byte order, not alphabetical order regardless of case: the capitals K and V
  // sort before the small l.
  EXPECT_EQ(answer[0]["name"], "Kick 01.wav");
  EXPECT_EQ(answer[1]["name"], "Vocal Take.wav");
  EXPECT_EQ(answer[2]["name"], "loop128.wav");
  EXPECT_EQ(answer[2]["bpm"], 128.5);
  EXPECT_EQ(answer[2]["bpmSource"], "acid");
  // A file without a tempo source gives null, while a file without tags gives an empty array.
  EXPECT_TRUE(answer[1]["bpmSource"].is_null());
  EXPECT_EQ(answer[1]["tags"], json::array());

  // The array form of the filter reads the same.
  const auto as_array = ordered_json::parse(call(
      "get_files", R"({"filters": ["favorites", null, null, null, null, null, null, null, null, null, null, null,
                                   null, null, null, null, null, "name", "asc"]})"));
  // In the array form position replaces the key: nineteen entries, with sidebarFilter first,
  // sortBy and sortDir last, and null for whatever is not filtered.
  EXPECT_EQ(as_array, answer);
}

TEST_F(CatalogueDispatch, FacetsCountsAndStatistics) {
  const auto options = ordered_json::parse(call("get_filter_options", R"({"sidebarFilter": "missing"})"));
  EXPECT_EQ(keys(options), (std::vector<std::string>{"categories", "sampleRates", "bitDepths", "channels",
                                                     "durationCounts", "sizeCounts", "bpmValues", "tags"}));
  EXPECT_EQ(options["categories"], json({"bd", "none"}));
  // The facets cover only files passing the sidebar filter: 1 + 1 gives the two missing files that
  // get_sidebar_counts reports below.
  EXPECT_EQ(options["durationCounts"], json({1, 1, 0, 0, 0}));
  EXPECT_EQ(options["tags"][0]["id"], lib_.tag("drums"));
  EXPECT_EQ(options["tags"][0]["count"], 1);
  EXPECT_EQ(keys(options["tags"][0]), (std::vector<std::string>{"id", "name", "count"}));

  EXPECT_EQ(call("get_sidebar_counts", "{}"), R"({"all":10,"favorites":3,"withComments":3,"missing":2})");

  const auto stats = ordered_json::parse(call("get_stats", "{}"));
  EXPECT_EQ(keys(stats), (std::vector<std::string>{"totalFiles", "totalSize", "totalDuration"}));
  EXPECT_EQ(stats["totalFiles"], 10);
  EXPECT_TRUE(stats["totalDuration"].is_number_float());

  // A path given twice yields one key, and its count of 2 is not doubled.
  EXPECT_EQ(call("get_folder_file_counts", R"({"paths": ["/samples/main 2", "/samples/main 2"]})"),
            R"({"/samples/main 2":2})");
  EXPECT_EQ(call("get_folder_file_counts", R"({"paths": []})"), "{}");

  // The raw text is kept because parsing would make an escaped dash and a UTF-8 one look the same.
  // The first literal searched for is split after \x93, since a hex escape would otherwise run on
  // into the digit 3.
  const std::string collection = call("get_collection_stats", "{}");
  const auto parsed = ordered_json::parse(collection);
  EXPECT_EQ(keys(parsed),
            (std::vector<std::string>{"duration", "bitDepth", "channels", "sampleRate", "size", "categories"}));
  // The labels travel as UTF-8 bytes, not escapes.
  EXPECT_NE(collection.find(R"({"label":"1)" "\xE2\x80\x93" R"(3 s","count":1})"), std::string::npos);
  EXPECT_NE(collection.find(R"({"label":")" "\xE2\x89\xA5" R"( 10 MB","count":1})"), std::string::npos);
  EXPECT_EQ(keys(parsed["categories"][0]), (std::vector<std::string>{"label", "count"}));
}

}  // namespace
}  // namespace tolvy::commands
