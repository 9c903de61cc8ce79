// Reading the feed with the system's XmlLite. mingw-w64 has its header but
// no import library, so CreateXmlReader is looked up at run time, from
// System32 only.
#include <windows.h>

#include <objbase.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <cstdio>
#include <cwchar>

#include "firebase_app/support/text_conversion.h"
#include "updates/appcast.h"

namespace corvane_update {
namespace {

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// Deeper than any feed needs; XmlLite's own default is 256.
constexpr LONG_PTR kMaxElementDepth = 32;

// Owns one reference to a COM object and releases it at the end of the scope, which covers each
// early return in ReadAppcast. Copying is deleted because two owners would release the same
// reference twice.
template <typename T>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_) pointer_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  // For calls that hand back a new reference. It overwrites the pointer without releasing an old
  // one, so use it only while the pointer is still null.
  T** out() { return &pointer_; }

 private:
  T* pointer_ = nullptr;
};

// Gives, for example, "CreateXmlReader failed (0x80004005)" for E_FAIL. snprintf cuts a longer
// text to fit the buffer.
std::string HresultText(const char* what, HRESULT result) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s failed (0x%08lX)", what,
                static_cast<unsigned long>(result));
  return text;
}

// The lookup runs once, on the first call, and its result is kept even when it is null, so a
// failure is not retried. The module is never freed, which keeps the returned pointer valid.
CreateXmlReaderFunction FindCreateXmlReader() {
  static CreateXmlReaderFunction function = [] {
    HMODULE module =
        ::LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<CreateXmlReaderFunction>(
                        reinterpret_cast<void*>(
                            ::GetProcAddress(module, "CreateXmlReader")))
                  : nullptr;
  }();
  return function;
}

std::string Utf8(const wchar_t* text, UINT length) {
  return firebase::NativeToUtf8(text, length);
}

// The lengths are compared first, so wmemcmp stays within both strings. The match is exact,
// including case: "Item" is not "item".
bool Is(const wchar_t* text, UINT length, const wchar_t* expected) {
  return std::wcslen(expected) == length &&
         std::wmemcmp(text, expected, length) == 0;
}

// Which field of an item a child element's text goes to.
enum class Field { kNone, kTitle, kVersion, kShortVersion, kNotes };

// Walks the XML node by node and collects items in document order. `in_item_` and `item_depth_`
// say whether an item is open and at what depth, and `field_` says where text goes. The IXmlReader
// is borrowed and must outlive this object. One object reads one feed, since Read does not reset
// this state at its start.
class FeedReader {
 public:
  explicit FeedReader(IXmlReader* reader) : reader_(reader) {}

  bool Read(std::vector<AppcastItem>* items, std::string* error) {
    XmlNodeType type;
    HRESULT result;
    bool saw_root = false;
    // Counted here: what GetDepth gives for an end tag differs between
    // XmlLite's implementations.
    UINT depth = 0;
    // S_FALSE marks the end of the input and leaves the loop as a success; an error code leaves it
    // too and is sorted out below.
    while ((result = reader_->Read(&type)) == S_OK) {
      switch (type) {
        case XmlNodeType_DocumentType:
          // Refused by the reader already (DtdProcessing_Prohibit); kept
          // for a reader that would pass it through.
          *error = "the feed has a DTD";
          return false;
        case XmlNodeType_Element: {
          const wchar_t* name;
          const wchar_t* uri;
          UINT name_length, uri_length;
          reader_->GetLocalName(&name, &name_length);
          reader_->GetNamespaceUri(&uri, &uri_length);
          bool empty = reader_->IsEmptyElement() != FALSE;
          // The root has depth 1, so in rss, channel, item, title the item is at 3 and its title
          // at 4. Every start must be matched by one decrement, or the depth tests below would
          // miss an item's children and its end.
          ++depth;
          if (!saw_root) {
            saw_root = true;
            // The root must be in no namespace as well as being named rss.
            if (!Is(name, name_length, L"rss") || uri_length != 0) {
              *error = "the feed's root element is not <rss>";
              return false;
            }
          } else if (!in_item_) {
            // An item is recognised at any depth below the root. While one is open this branch is
            // not reached, so an item nested in another does not start a new one.
            if (uri_length == 0 && Is(name, name_length, L"item")) {
              in_item_ = true;
              item_depth_ = depth;
              item_ = AppcastItem();
              item_version_.clear();
              item_short_version_.clear();
              if (empty) FinishItem(items);
            }
          } else if (depth == item_depth_ + 1) {
            // Only direct children of the item choose a field. In a title holding a nested
            // element, the nested text lies one level deeper and is left out.
            StartField(name, name_length, uri, uri_length);
            if (empty) field_ = Field::kNone;
          }
          // An empty element has no end tag.
          if (empty) --depth;
          break;
        }
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
        case XmlNodeType_Whitespace:
          if (in_item_ && field_ != Field::kNone && depth == item_depth_ + 1) {
            const wchar_t* value;
            UINT value_length;
            reader_->GetValue(&value, &value_length);
            FieldText() += Utf8(value, value_length);
          }
          break;
        case XmlNodeType_EndElement:
          // An end tag belongs to the depth of its start tag, so both tests must come before the
          // decrement.
          if (in_item_ && depth == item_depth_ + 1) field_ = Field::kNone;
          if (in_item_ && depth == item_depth_) FinishItem(items);
          if (depth > 0) --depth;
          break;
        default:
          break;
      }
    }
    if (FAILED(result)) {
      *error = HresultText("reading the feed's XML", result);
      if (result == static_cast<HRESULT>(WC_E_DTDPROHIBITED)) {
        *error += ": the feed has a DTD, which is refused";
      }
      return false;
    }
    if (!saw_root) {
      *error = "the feed's XML has no root element";
      return false;
    }
    return true;
  }

 private:
  void StartField(const wchar_t* name, UINT name_length, const wchar_t* uri,
                  UINT uri_length) {
    // Cleared first, so the text of a child that matches nothing below is ignored. Sparkle names
    // are matched by namespace URI, not by prefix, so a feed may bind any prefix to it. Only the
    // first enclosure of an item is read.
    field_ = Field::kNone;
    bool sparkle = Utf8(uri, uri_length) == kSparkleNamespace;
    if (uri_length == 0 && Is(name, name_length, L"title")) {
      field_ = Field::kTitle;
    } else if (sparkle && Is(name, name_length, L"version")) {
      field_ = Field::kVersion;
    } else if (sparkle && Is(name, name_length, L"shortVersionString")) {
      field_ = Field::kShortVersion;
    } else if (sparkle && Is(name, name_length, L"releaseNotesLink")) {
      field_ = Field::kNotes;
    } else if (uri_length == 0 && Is(name, name_length, L"enclosure") &&
               !item_.has_enclosure) {
      ReadEnclosure();
    }
  }

  void ReadEnclosure() {
    item_.has_enclosure = true;
    // Moving past the last attribute gives S_FALSE and ends the loop. Each value is copied to
    // UTF-8 before the reader moves on, because the pointers it hands out do not outlast the move.
    for (HRESULT result = reader_->MoveToFirstAttribute(); result == S_OK;
         result = reader_->MoveToNextAttribute()) {
      const wchar_t* name;
      const wchar_t* uri;
      const wchar_t* value;
      UINT name_length, uri_length, value_length;
      reader_->GetLocalName(&name, &name_length);
      reader_->GetNamespaceUri(&uri, &uri_length);
      reader_->GetValue(&value, &value_length);
      bool sparkle = Utf8(uri, uri_length) == kSparkleNamespace;
      std::string text = Utf8(value, value_length);
      if (uri_length == 0 && Is(name, name_length, L"url")) {
        item_.url = text;
      } else if (uri_length == 0 && Is(name, name_length, L"length")) {
        item_.length = text;
      } else if (sparkle && Is(name, name_length, L"edSignature")) {
        item_.ed_signature = text;
      } else if (sparkle && Is(name, name_length, L"os")) {
        item_.has_os = true;
        item_.os = text;
      } else if (sparkle && Is(name, name_length, L"version")) {
        item_.version = text;
      } else if (sparkle && Is(name, name_length, L"shortVersionString")) {
        item_.short_version = text;
      }
    }
    // Puts the reader back on the element whose attributes were just visited.
    reader_->MoveToElement();
  }

  // Call it only while `field_` is not kNone, as Read does; otherwise the text would land in the
  // release notes link. Version texts go to strings of their own so that an enclosure read later
  // cannot overwrite them.
  std::string& FieldText() {
    switch (field_) {
      case Field::kTitle:
        return item_.title;
      case Field::kVersion:
        return item_version_;
      case Field::kShortVersion:
        return item_short_version_;
      case Field::kNotes:
      case Field::kNone:
        break;
    }
    return item_.release_notes_link;
  }

  void FinishItem(std::vector<AppcastItem>* items) {
    // The item's own elements win over the enclosure's attributes.
    if (!item_version_.empty()) item_.version = item_version_;
    if (!item_short_version_.empty()) {
      item_.short_version = item_short_version_;
    }
    items->push_back(std::move(item_));
    item_ = AppcastItem();
    in_item_ = false;
    field_ = Field::kNone;
  }

  IXmlReader* reader_;
  bool in_item_ = false;
  // Meaningful only while `in_item_` is true.
  UINT item_depth_ = 0;
  Field field_ = Field::kNone;
  AppcastItem item_;
  std::string item_version_;
  std::string item_short_version_;
};

}  // namespace

bool ReadAppcast(std::string_view xml, std::vector<AppcastItem>* items,
                 std::string* error) {
  // Emptied before any check, so a caller never finds items of an earlier feed after a failure.
  items->clear();
  // The bound also ensures that the size fits the UINT cast further down.
  if (xml.size() > kMaxAppcastBytes) {
    *error = "the feed is longer than " + std::to_string(kMaxAppcastBytes) +
             " bytes";
    return false;
  }
  CreateXmlReaderFunction create = FindCreateXmlReader();
  if (!create) {
    *error = "XmlLite is not available (error " +
             std::to_string(::GetLastError()) + ")";
    return false;
  }
  // SHCreateMemStream copies the bytes and returns a reference that this pointer owns, or null on
  // failure. Declared before the reader, the stream is released after it.
  ComPointer<IStream> stream;
  *stream.out() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(xml.data()),
                                      static_cast<UINT>(xml.size()));
  if (!stream.get()) {
    *error = "no memory for the feed";
    return false;
  }
  ComPointer<IXmlReader> reader;
  HRESULT result = create(__uuidof(IXmlReader),
                          reinterpret_cast<void**>(reader.out()), nullptr);
  if (FAILED(result)) {
    *error = HresultText("CreateXmlReader", result);
    return false;
  }
  // No DTD (and so no entity of its own, and nothing fetched from
  // elsewhere), no resolver at all, and a bounded depth.
  if (FAILED(result = reader->SetProperty(XmlReaderProperty_DtdProcessing,
                                          DtdProcessing_Prohibit)) ||
      FAILED(result = reader->SetProperty(XmlReaderProperty_XmlResolver, 0)) ||
      FAILED(result = reader->SetProperty(XmlReaderProperty_MaxElementDepth,
                                          kMaxElementDepth)) ||
      FAILED(result = reader->SetInput(stream.get()))) {
    *error = HresultText("setting up XmlLite", result);
    return false;
  }
  // Filled apart from `items`, so a feed that breaks off halfway yields no items rather than the
  // first few.
  std::vector<AppcastItem> read;
  if (!FeedReader(reader.get()).Read(&read, error)) return false;
  *items = std::move(read);
  return true;
}

}  // namespace corvane_update
