// The feed reader on the system's XmlLite, under Wine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updates/appcast.h"

namespace corvane_update {
namespace {

using ::testing::HasSubstr;

// Four items of different shape. The first carries its version in child elements and its enclosure
// mixes plain and namespaced attributes; the second has a CDATA title and a version only on the
// enclosure; the third has no enclosure; the last is an empty element.
constexpr char kFeed[] = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>corvane updates</title>
    <item>
      <title>corvane 1.0.16 (build 2)</title>
      <sparkle:version>1.0.16.2</sparkle:version>
      <sparkle:shortVersionString>1.0.16</sparkle:shortVersionString>
      <sparkle:releaseNotesLink>https://updates.example.com/notes/1.0.16</sparkle:releaseNotesLink>
      <enclosure url="https://updates.example.com/corvane-1.0.16.2-x64.msi"
                 length="123456" type="application/octet-stream"
                 sparkle:os="windows" sparkle:edSignature="c2lnbmF0dXJl"/>
    </item>
    <item>
      <title><![CDATA[Mac & more]]></title>
      <enclosure url="https://updates.example.com/corvane.dmg" length="9"
                 sparkle:version="1.0.99.0" sparkle:os="macos"/>
    </item>
    <item><title>no enclosure</title></item>
    <item/>
  </channel>
</rss>
)";

TEST(ReadAppcastTest, ReadsEveryItemsFields) {
  std::vector<AppcastItem> items;
  std::string error;
  ASSERT_TRUE(ReadAppcast(kFeed, &items, &error)) << error;
  // An item without an enclosure and an empty one still count, so the reader passes them on and
  // the caller has to look at has_enclosure. The assertion also stops the test before items[3]
  // could be read out of range.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].title, "corvane 1.0.16 (build 2)");
  EXPECT_EQ(items[0].version, "1.0.16.2");
  EXPECT_EQ(items[0].short_version, "1.0.16");
  EXPECT_EQ(items[0].release_notes_link,
            "https://updates.example.com/notes/1.0.16");
  EXPECT_TRUE(items[0].has_enclosure);
  EXPECT_TRUE(items[0].has_os);
  EXPECT_EQ(items[0].os, "windows");
  EXPECT_EQ(items[0].url,
            "https://updates.example.com/corvane-1.0.16.2-x64.msi");
  // The length is compared as text: the reader hands over the attribute as written and leaves the
  // conversion to a number to others.
  EXPECT_EQ(items[0].length, "123456");
  EXPECT_EQ(items[0].ed_signature, "c2lnbmF0dXJl");
  // The enclosure's version when the item has none of its own.
  EXPECT_EQ(items[1].title, "Mac & more");
  EXPECT_EQ(items[1].version, "1.0.99.0");
  EXPECT_EQ(items[1].os, "macos");
  EXPECT_FALSE(items[2].has_enclosure);
  EXPECT_FALSE(items[2].has_os);
  EXPECT_FALSE(items[3].has_enclosure);
}

TEST(ReadAppcastTest, GoesByNamespaceNotByPrefix) {
  // Another prefix for Sparkle's namespace counts; "sparkle:" bound to
  // another namespace does not.
  constexpr char kFeedWithPrefixes[] = R"(<rss
      xmlns:s="http://www.andymatuschak.org/xml-namespaces/sparkle"
      xmlns:sparkle="http://fake.example.com/ns"><channel><item>
    <s:version>1.0.16.0</s:version><sparkle:version>9.9.9.9</sparkle:version>
    <enclosure url="https://updates.example.com/c.msi" length="5"
               sparkle:edSignature="fake" s:edSignature="real"/>
  </item></channel></rss>)";
  std::vector<AppcastItem> items;
  std::string error;
  ASSERT_TRUE(ReadAppcast(kFeedWithPrefixes, &items, &error)) << error;
  ASSERT_EQ(items.size(), 1u);
  // The false version comes after the real one, but the false signature comes before it. A reader
  // that went by local name alone would fail one of the two checks, whether it kept the first
  // match or the last.
  EXPECT_EQ(items[0].version, "1.0.16.0");
  EXPECT_EQ(items[0].ed_signature, "real");
}

TEST(ReadAppcastTest, RefusesFeedsThatAreNotPlainAppcasts) {
  // Each entity from b to e is ten of the one before, so &e; would expand to 10 * 10 * 10 * 10 =
  // 10,000 copies of a's text. The expected reason is the DTD itself, not the size of the
  // expansion.
  const std::string bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n"
      " <!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
      " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
      " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
      " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
      " <!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
      "]>\n<rss><channel><item><title>&e;</title></item></channel></rss>";
  const std::string external =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n"
      " <!ENTITY x SYSTEM \"file:///C:/windows/win.ini\">]>\n"
      "<rss><channel><item><title>&x;</title></item></channel></rss>";
  // Well-formed XML with 2 << 20 = 2,097,152 spaces in it, twice the limit of 1,048,576 bytes, so
  // its length is the only ground for refusing it.
  std::string too_long = "<rss><channel>";
  too_long.append(2 << 20, ' ');
  too_long += "</channel></rss>";
  // Every <a> is closed again, so only the nesting, 100 levels below <rss>, can make the reader
  // fail.
  std::string deep = "<rss>";
  for (int i = 0; i < 100; ++i) deep += "<a>";
  for (int i = 0; i < 100; ++i) deep += "</a>";
  deep += "</rss>";
  struct Case {
    const char* what;
    std::string xml;
    const char* reason;
  } const cases[] = {
      {"entity bomb", bomb, "has a DTD"},
      {"external entity", external, "has a DTD"},
      {"2 MiB", too_long, "longer than 1048576 bytes"},
      {"malformed", "<rss><channel><item></channel></rss>", "XML"},
      {"unclosed", "<rss><channel>", "XML"},
      {"not XML", "{\"items\": []}", "XML"},
      {"empty", "", "XML"},
      {"another root", "<feed><item/></feed>", "not <rss>"},
      {"too deep", deep, "XML"},
  };
  for (const Case& c : cases) {
    // The list starts with one item in it, so the last check shows that a failed read empties the
    // caller's list and does not just leave it alone.
    std::vector<AppcastItem> items{AppcastItem()};
    std::string error;
    EXPECT_FALSE(ReadAppcast(c.xml, &items, &error)) << c.what;
    EXPECT_THAT(error, HasSubstr(c.reason)) << c.what;
    EXPECT_TRUE(items.empty()) << c.what;
  }
}

TEST(ReadAppcastTest, TakesAFeedOfJustUnderTheLimit) {
  std::string feed =
      "<rss><channel><item><sparkle:version xmlns:sparkle="
      "\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
      "1.0.16.0</sparkle:version></item>";
  const std::string end = "</channel></rss>";
  // Fills the gap between the item and the closing tags with spaces, so that the feed comes to
  // exactly kMaxAppcastBytes. A feed of that size is still read: the limit itself is allowed.
  feed.append(kMaxAppcastBytes - feed.size() - end.size(), ' ');
  feed += end;
  ASSERT_EQ(feed.size(), kMaxAppcastBytes);
  std::vector<AppcastItem> items;
  std::string error;
  ASSERT_TRUE(ReadAppcast(feed, &items, &error)) << error;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].version, "1.0.16.0");
}

}  // namespace
}  // namespace corvane_update
