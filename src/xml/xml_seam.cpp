#include "xml/xml_seam.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "foundation/guard.h"

namespace zep {

// ---------------------------------------------------------------------------------------------
// ChildList

std::uint64_t ChildList::Count() noexcept { return list_ ? list_->GetCount() : 0; }

// ---------------------------------------------------------------------------------------------
// XmlBuilder

ZEPResult XmlBuilder::Create(const char* tag, IZEPXMLElement** element) noexcept {
  if (!ResetOut(element)) return E_POINTER;
  if (!document_) return E_UNEXPECTED;
  const ZEPResult result = document_->CreateElement(tag, element);
  if (ZEPSucceeded(result) && *element == nullptr) return E_UNEXPECTED;
  return result;
}

ZEPResult XmlBuilder::Set(IZEPXMLElement* element, const char* name, const char* value) noexcept {
  if (element == nullptr) return E_INVALIDARG;
  return element->SetAttribute(name, value);
}

ZEPResult XmlBuilder::SetText(IZEPXMLElement* element, const char* text) noexcept {
  if (element == nullptr) return E_INVALIDARG;
  return element->SetText(text);
}

ZEPResult XmlBuilder::Append(IZEPXMLElement* parent, IZEPXMLElement* child) noexcept {
  if (parent == nullptr || child == nullptr) return E_INVALIDARG;
  return parent->AppendChild(child);
}

// ---------------------------------------------------------------------------------------------
// Messages

namespace {

// The formatted text, or the format itself when formatting fails.
std::string Format(const char* format, std::va_list arguments) {
  std::va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) return format;
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  return text;
}

}  // namespace

void Messages::Send(Entry entry, std::uint32_t level, const char* format, std::va_list arguments) const noexcept {
  GuardVoid([&] {
    const std::string text = Format(format, arguments);
    switch (entry) {
      case Entry::Error:
        sink_->ReportError("%s", text.c_str());
        break;
      case Entry::Trace:
        sink_->Trace(level, "%s", text.c_str());
        break;
      case Entry::Report:
        sink_->Report("%s", text.c_str());
        break;
      case Entry::Message:
        sink_->Message(level, "%s", text.c_str());
        break;
      case Entry::Notice:
        sink_->Notice("%s", text.c_str());
        break;
    }
  });
}

void Messages::Error(const char* format, ...) const noexcept {
  if (!sink_) return;
  std::va_list arguments;
  va_start(arguments, format);
  Send(Entry::Error, 0, format, arguments);
  va_end(arguments);
}

void Messages::Trace(std::uint32_t level, const char* format, ...) const noexcept {
  if (!sink_) return;
  std::va_list arguments;
  va_start(arguments, format);
  Send(Entry::Trace, level, format, arguments);
  va_end(arguments);
}

void Messages::Report(const char* format, ...) const noexcept {
  if (!sink_) return;
  std::va_list arguments;
  va_start(arguments, format);
  Send(Entry::Report, 0, format, arguments);
  va_end(arguments);
}

void Messages::Message(std::uint32_t level, const char* format, ...) const noexcept {
  if (!sink_) return;
  std::va_list arguments;
  va_start(arguments, format);
  Send(Entry::Message, level, format, arguments);
  va_end(arguments);
}

void Messages::Notice(const char* format, ...) const noexcept {
  if (!sink_) return;
  std::va_list arguments;
  va_start(arguments, format);
  Send(Entry::Notice, 0, format, arguments);
  va_end(arguments);
}

}  // namespace zep
