/*
 * Tests the choice of an update from items built in memory, so no XML is parsed here. Item makes
 * an entry that passes every check when its version is newer than kRunning, and the tests then
 * alter single fields of it. They look at both halves of the result: the offer that was taken, and
 * the numbered reasons for the items that were not.
 */
#include "updates/appcast.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane_update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The base64 of 64 bytes of 7 (made up; selection does not verify it).
constexpr char kSignature[] =
    "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHB"
    "wcHBwcHBwcHBw==";

const UpdateVersion kRunning = *ParseUpdateVersion("1.0.15.347");

// The version also goes into both URLs, so a test can tell from the offer which item they came
// from.
AppcastItem Item(const std::string& version) {
  AppcastItem item;
  item.version = version;
  item.has_enclosure = true;
  item.url = "https://updates.example.com/corvane-" + version + "-x64.msi";
  item.length = "4096";
  item.ed_signature = kSignature;
  item.release_notes_link = "https://updates.example.com/notes/" + version;
  return item;
}

TEST(SelectUpdateTest, TakesAGoodItemWithAllItsFields) {
  UpdateSelection selection = SelectUpdate({Item("1.0.15.348")}, kRunning);
  ASSERT_TRUE(selection.offer);
  EXPECT_EQ(selection.offer->version.ToString(), "1.0.15.348");
  EXPECT_EQ(selection.offer->url,
            "https://updates.example.com/corvane-1.0.15.348-x64.msi");
  EXPECT_EQ(selection.offer->length, 4096u);
  // The offer holds the decoded bytes, not the base64 text of the feed.
  EXPECT_EQ(selection.offer->signature, std::string(64, '\x07'));
  EXPECT_EQ(selection.offer->release_notes_link,
            "https://updates.example.com/notes/1.0.15.348");
  EXPECT_TRUE(selection.skipped.empty());
}

TEST(SelectUpdateTest, NewestTakenItemWinsWhereverItStands) {
  AppcastItem for_mac = Item("1.0.99.0");
  for_mac.has_os = true;
  for_mac.os = "macos";
  // Walking the list, 15.348 is taken first, 16.2 replaces it, 16.10 replaces that, and 15.349
  // then loses. Only the macOS item is reported as skipped, because items that are valid but
  // outdone get no reason.
  UpdateSelection selection =
      SelectUpdate({Item("1.0.15.348"), for_mac, Item("1.0.16.2"),
                    Item("1.0.16.10"), Item("1.0.15.349")},
                   kRunning);
  ASSERT_TRUE(selection.offer);
  // 1.0.99.0 is not for Windows; 16.10 is newer than 16.2 as numbers.
  EXPECT_EQ(selection.offer->version.ToString(), "1.0.16.10");
  EXPECT_THAT(selection.skipped,
              ElementsAre(HasSubstr("item 2: for another system")));
}

TEST(SelectUpdateTest, RefusesEachFaultyItemWithItsReason) {
  // The lambdas capture nothing, so they convert to the plain function pointer in `change`.
  struct Case {
    const char* what;
    void (*change)(AppcastItem*);
    const char* reason;
  };
  // Each entry spoils one property of an otherwise good item. Of the lengths, 2147483649 is one
  // more than the bound of 2^31. 18446744073709551617 is 2^64 + 1, which would wrap round to an
  // acceptable 1 if its 20 digits were not refused before any arithmetic.
  const Case cases[] = {
      {"no enclosure", [](AppcastItem* i) { i->has_enclosure = false; },
       "no enclosure"},
      {"other os",
       [](AppcastItem* i) {
         i->has_os = true;
         i->os = "linux";
       },
       "for another system"},
      {"empty os",
       [](AppcastItem* i) {
         i->has_os = true;
         // An os that is present but empty is refused, whereas an absent one is accepted; only
         // `has_os` tells them apart.
         i->os = "";
       },
       "for another system"},
      {"os in capitals",
       [](AppcastItem* i) {
         i->has_os = true;
         i->os = "Windows";
       },
       "for another system"},
      {"equal version", [](AppcastItem* i) { i->version = "1.0.15.347"; },
       "is not newer"},
      {"older version", [](AppcastItem* i) { i->version = "1.0.14.999"; },
       "is not newer"},
      {"three-part version", [](AppcastItem* i) { i->version = "1.0.16"; },
       "no four-part sparkle:version"},
      {"no version", [](AppcastItem* i) { i->version = ""; },
       "no four-part sparkle:version"},
      {"no url", [](AppcastItem* i) { i->url = ""; }, "no enclosure url"},
      {"http of another host",
       [](AppcastItem* i) { i->url = "http://updates.example.com/c.msi"; },
       "neither HTTPS"},
      {"file url", [](AppcastItem* i) { i->url = "file:///C:/c.msi"; },
       "neither HTTPS"},
      {"no length", [](AppcastItem* i) { i->length = ""; },
       "no valid enclosure length"},
      {"zero length", [](AppcastItem* i) { i->length = "0"; },
       "no valid enclosure length"},
      {"negative length", [](AppcastItem* i) { i->length = "-4096"; },
       "no valid enclosure length"},
      {"length with a space", [](AppcastItem* i) { i->length = "4096 "; },
       "no valid enclosure length"},
      {"length beyond the bound",
       [](AppcastItem* i) { i->length = "2147483649"; },
       "no valid enclosure length"},
      {"length that overflows",
       [](AppcastItem* i) { i->length = "18446744073709551617"; },
       "no valid enclosure length"},
      {"no signature", [](AppcastItem* i) { i->ed_signature = ""; },
       "no sparkle:edSignature"},
      {"63-byte signature",
       [](AppcastItem* i) {
         // These 84 characters are well-formed base64 without padding, so it is the size check and
         // not the decoding that refuses them.
         i->ed_signature =
             "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcH"
             "BwcHBwcHBwcHBwcHBwcH";
       },
       "not the base64 of 64 bytes"},
      {"signature not base64",
       [](AppcastItem* i) { i->ed_signature[10] = '*'; },
       "not the base64 of 64 bytes"},
  };
  for (const Case& c : cases) {
    // This version is newer than kRunning, so a refusal can come only from the change applied
    // next.
    AppcastItem item = Item("1.0.16.0");
    c.change(&item);
    UpdateSelection selection = SelectUpdate({item}, kRunning);
    EXPECT_FALSE(selection.offer) << c.what;
    // ElementsAre with one matcher also demands exactly one entry: the first failed check ends the
    // item, and later ones add nothing.
    EXPECT_THAT(selection.skipped, ElementsAre(HasSubstr(c.reason))) << c.what;
  }
}

TEST(SelectUpdateTest, TakesWindowsOrNoSystemAndTheLargestLength) {
  AppcastItem windows = Item("1.0.16.0");
  windows.has_os = true;
  windows.os = "windows";
  // Exactly 2^31, the largest length accepted, since the bound itself is included.
  windows.length = "2147483648";
  UpdateSelection selection = SelectUpdate({windows}, kRunning);
  ASSERT_TRUE(selection.offer);
  EXPECT_EQ(selection.offer->length, uint64_t{1} << 31);
}

TEST(SelectUpdateTest, DropsAReleaseNotesLinkThatIsNotAllowed) {
  AppcastItem item = Item("1.0.16.0");
  // Neither HTTPS nor loopback, so the link has to come back empty while the rest of the offer
  // stands.
  item.release_notes_link = "javascript:alert(1)";
  UpdateSelection selection = SelectUpdate({item}, kRunning);
  ASSERT_TRUE(selection.offer);
  EXPECT_EQ(selection.offer->release_notes_link, "");
}

TEST(SelectUpdateTest, NoItemsNoOffer) {
  UpdateSelection selection = SelectUpdate({}, kRunning);
  EXPECT_FALSE(selection.offer);
  EXPECT_TRUE(selection.skipped.empty());
}

}  // namespace
}  // namespace corvane_update
