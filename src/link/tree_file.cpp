#include "link/tree_file.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/exceptions.h"
#include "core/text.h"

namespace qor {

const std::string* TXmlNode::Attr(std::string_view aName) const {
  for (const auto& [name, value] : Attrs)
    if (name == aName) return &value;
  return nullptr;
}

void TXmlNode::AddAttr(std::string aName, std::string aValue) {
  Attrs.emplace_back(std::move(aName), std::move(aValue));
}

TXmlNode& TXmlNode::AddChild(std::string aName) {
  Children.emplace_back();
  Children.back().Name = std::move(aName);
  return Children.back();
}

namespace {

// Length of the valid UTF-8 sequence at s[i] that encodes a character XML 1.0
// allows, or 0. A text that does not pass would make the saved file unreadable
// for every parser, and with it every port of the tree.
size_t XmlCharLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
  size_t n;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  const char32_t minimum = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

void AppendAttrValue(std::string& out, std::string_view v) {
  for (size_t i = 0; i < v.size();) {
    const size_t n = XmlCharLength(v, i);
    if (n == 0) {
      // Not representable: a C0 control character is left out, a broken byte
      // sequence becomes U+FFFD.
      if (static_cast<unsigned char>(v[i]) >= 0x80) out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const char c = v[i];
    switch (c) {
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      // A literal TAB would come back as a blank (attribute value normalisation).
      case '\t': out += "&#9;"; break;
      case '"': out += "&#34;"; break;
      case '&': out += "&#38;"; break;
      case '<': out += "&#60;"; break;
      case '>': out += "&#62;"; break;
      default: out.append(v.substr(i, n));
    }
    i += n;
  }
}

void AppendNode(std::string& out, const TXmlNode& node, int level) {
  const std::string indent(static_cast<size_t>(level) * 2, ' ');
  out += indent;
  out += '<';
  out += node.Name;
  for (const auto& [name, value] : node.Attrs) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendAttrValue(out, value);
    out += '"';
  }
  if (node.Children.empty()) {
    out += "/>\r\n";
    return;
  }
  out += ">\r\n";
  for (const auto& child : node.Children) AppendNode(out, child, level + 1);
  out += indent;
  out += "</";
  out += node.Name;
  out += ">\r\n";
}

// Builds the element tree from expat's callbacks, keeping kXmlMaxDepth levels.
class TXmlBuilder {
 public:
  TXmlBuilder() : parser_(XML_ParserCreate(nullptr)) {
    if (!parser_) throw EQor("XML parser: out of memory");
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &TXmlBuilder::OnStart, &TXmlBuilder::OnEnd);
  }
  ~TXmlBuilder() { XML_ParserFree(parser_); }
  TXmlBuilder(const TXmlBuilder&) = delete;
  TXmlBuilder& operator=(const TXmlBuilder&) = delete;

  void Feed(const char* data, size_t size, bool last) {
    CheckTagLengths(data, size);
    // Pieces below 1 GiB, so the length always fits expat's int.
    constexpr size_t kPiece = size_t{1} << 30;
    do {
      const size_t n = size < kPiece ? size : kPiece;
      const bool final = last && n == size;
      if (XML_Parse(parser_, data, static_cast<int>(n), final ? 1 : 0) != XML_STATUS_OK)
        throw EQor(Format("%s at line %lu", XML_ErrorString(XML_GetErrorCode(parser_)),
                          static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_))));
      data += n;
      size -= n;
    } while (size > 0);
  }

  TXmlNode Take() { return std::move(root_); }

 private:
  // No field of the tree holds more than a path, so a tag (an element with all its
  // attributes) longer than this is damage; refused before expat, which re-reads an
  // unfinished token with every piece fed to it, takes minutes over a huge one.
  static constexpr size_t kMaxTagBytes = 64 * 1024;

  void CheckTagLengths(const char* data, size_t size) {
    const char* end = data + size;
    for (const char* p = data; p < end;) {
      const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
      const char* upTo = lt ? lt : end;
      lines_ += static_cast<unsigned long>(std::count(p, upTo, '\n'));
      sinceTag_ += static_cast<size_t>(upTo - p);
      if (sinceTag_ > kMaxTagBytes)
        throw EQor(Format("an element longer than %zu bytes at line %lu", kMaxTagBytes, lines_));
      if (!lt) break;
      sinceTag_ = 0;
      p = lt + 1;
    }
  }

  static void OnStart(void* self, const XML_Char* name, const XML_Char** attrs) {
    auto* b = static_cast<TXmlBuilder*>(self);
    ++b->depth_;
    if (b->depth_ > kXmlMaxDepth) return;
    TXmlNode* node;
    if (b->stack_.empty()) {
      node = &b->root_;
      node->Name = name;
    } else {
      // Only the innermost open element gains children, so the pointers to its
      // ancestors on the stack stay valid.
      node = &b->stack_.back()->AddChild(name);
    }
    for (size_t i = 0; attrs[i]; i += 2) node->AddAttr(attrs[i], attrs[i + 1]);
    b->stack_.push_back(node);
  }

  static void OnEnd(void* self, const XML_Char*) {
    auto* b = static_cast<TXmlBuilder*>(self);
    if (b->depth_ <= kXmlMaxDepth) b->stack_.pop_back();
    --b->depth_;
  }

  XML_Parser parser_;
  TXmlNode root_;
  std::vector<TXmlNode*> stack_;
  int depth_ = 0;
  size_t sinceTag_ = 0;
  unsigned long lines_ = 1;
};

struct TFd {
  int fd;
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string WriteXmlText(const TXmlNode& aRoot) {
  std::string out = "<?xml version=\"1.0\"?>\r\n";
  AppendNode(out, aRoot, 0);
  return out;
}

TXmlNode ParseXmlText(std::string_view aText) {
  TXmlBuilder builder;
  builder.Feed(aText.data(), aText.size(), true);
  return builder.Take();
}

TXmlNode ReadXmlFile(const std::string& aFileName) {
  TFd f{::open(aFileName.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) RaiseLastOSError(aFileName);
  TXmlBuilder builder;
  // Streamed, so the memory used follows what the file describes, not its size.
  std::unique_ptr<char[]> buf(new char[65536]);
  for (;;) {
    const ssize_t n = ::read(f.fd, buf.get(), 65536);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError(aFileName);
    }
    builder.Feed(buf.get(), static_cast<size_t>(n), n == 0);
    if (n == 0) break;
  }
  return builder.Take();
}

void WriteXmlFile(const std::string& aFileName, const TXmlNode& aRoot) {
  const std::string text = WriteXmlText(aRoot);
  const std::string tmp = aFileName + ".tmp";
  {
    TFd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (f.fd < 0) RaiseLastOSError(tmp);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(f.fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::unlink(tmp.c_str());
        errno = err;
        RaiseLastOSError(tmp);
      }
      done += static_cast<size_t>(n);
    }
    if (::fsync(f.fd) != 0) {
      const int err = errno;
      ::unlink(tmp.c_str());
      errno = err;
      RaiseLastOSError(tmp);
    }
  }
  if (::rename(tmp.c_str(), aFileName.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    RaiseLastOSError(aFileName);
  }
}

}  // namespace qor
