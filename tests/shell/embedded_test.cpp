/*
 * Checks the page compiled into the binary: a table of files sorted by key, each found only by its
 * exact key and decompressed to its recorded size. Damaged data must come back as an error. The
 * content security policy must carry one sha256 digest per script file, and page URLs are
 * recognised narrowly. Last, the save-dialog helper supplies the extension a chosen path lacks.
 */
#include "shell/embedded.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/app_config.h"
#include "shell/dialogs.h"

namespace tov::shell {
namespace {

// The address check shows find_page_file returns a pointer into the same table page_files()
// exposes. Lookup is exact: a missing leading slash, different case, a trailing slash or an empty
// key all miss.
TEST(EmbeddedPage, HoldsTheBuiltPageSortedAndWhole) {
  const auto files = page_files();
  ASSERT_FALSE(files.empty());
  EXPECT_TRUE(std::ranges::is_sorted(files, {}, &PageFile::key));
  for (const PageFile& f : files) {
    EXPECT_TRUE(f.key.starts_with('/')) << f.key;
    auto bytes = decompress(f);
    ASSERT_TRUE(bytes) << f.key;
    EXPECT_EQ(bytes->size(), f.size);
    EXPECT_EQ(find_page_file(f.key), &f);
  }
  const PageFile* index = find_page_file("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  EXPECT_NE(decompress(*index)->find("<div id=\"root\"></div>"), std::string::npos);
  for (const char* key : {"/missing.html", "index.html", "/INDEX.HTML", "/index.html/", ""})
    EXPECT_EQ(find_page_file(key), nullptr) << key;
}

TEST(EmbeddedPage, DamagedDataIsAnErrorNotACrash) {
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  // The entry claims 100 bytes but holds five junk bytes; decompress must report failure.
  const PageFile damaged{"/x.js", "text/javascript", junk, 100};
  EXPECT_FALSE(decompress(damaged));
}

TEST(EmbeddedPage, PolicyNamesEveryScriptDigest) {
  const std::string policy = content_security_policy();
  EXPECT_TRUE(policy.starts_with("default-src 'self' ipc:; script-src 'self' 'sha256-")) << policy;
  EXPECT_TRUE(policy.ends_with(
      "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:"));
  const auto scripts = std::ranges::count_if(page_files(), [](const PageFile& f) {
    return f.content_type.starts_with("text/javascript");
  });
  std::size_t digests = 0;
  // Each hit is counted once, because ++at moves the search one place past the match just found.
  for (std::size_t at = 0; (at = policy.find("'sha256-", at)) != std::string::npos; ++at) ++digests;
  EXPECT_EQ(digests, static_cast<std::size_t>(scripts));
  EXPECT_FALSE(icon_pngs().empty());
}

// Only the exact host "app" followed by a path counts. A bare origin, a longer or dotted host, and
// other schemes are refused.
TEST(PageUrl, OnlyOurOriginWithAPath) {
  EXPECT_TRUE(is_page_url("tovarelle://app/index.html"));
  EXPECT_TRUE(is_page_url("tovarelle://app/"));
  for (const char* url : {"tovarelle://app", "tovarelle://apple/", "tovarelle://app.evil/",
                          "https://app/", "about:blank", "file:///index.html"})
    EXPECT_FALSE(is_page_url(url)) << url;
}

// The extension is compared without regard to case, and only against the last path component. A
// dotted directory name therefore does not count. The appended text is the filter's first
// extension, and a filter with none or with "*" appends nothing.
TEST(SaveDialog, AppendsTheFilterExtensionWhenDropped) {
  const FileFilter backup{"Tovarelle backup", {"tovarellebackup"}};
  struct Case {
    const char* path;
    const char* appended;
  };
  const Case cases[] = {
      {"/home/a/tovarelle-backup-2024-03-05", ".tovarellebackup"},
      {"/home/a/tovarelle-backup-2024-03-05.tovarellebackup", ""},
      {"/home/a/Backup.TovarelleBackup", ""},
      {"/home/a/backup.zip", ".tovarellebackup"},
      {"/home/a.tovarellebackup/backup", ".tovarellebackup"},
  };
  for (const Case& c : cases) EXPECT_EQ(missing_extension(c.path, backup), c.appended) << c.path;
  EXPECT_EQ(missing_extension("/x/file", {"All files", {}}), "");
  EXPECT_EQ(missing_extension("/x/file", {"Any", {"*"}}), "");
  EXPECT_EQ(missing_extension("/x/data", {"CSV", {"csv", "txt"}}), ".csv");
  EXPECT_EQ(missing_extension("/x/data.TXT", {"CSV", {"csv", "txt"}}), "");
}

}  // namespace
}  // namespace tov::shell
