/*
 * Wraps tinyxml2 nodes in shared handles: PXmlNode and PXmlElement hold a private with a kind and
 * a raw node pointer. PXmlDocument's private also owns the XMLDocument through a DocumentOwner
 * deleter, so the tree lives until the last copy of the document handle goes. Navigation methods
 * return null handles instead of failing, so a chain of calls that meets a missing step keeps
 * yielding null handles. Elements are made by createElement and linked by appendChild. setContent
 * replaces the whole tree, after a pre-scan that refuses start tags with too many attributes.
 */
#include "PXmlNodes.h"

#include "PError.h"

#include <tinyxml2.h>

#include <cstring>
#include <stdexcept>

using namespace tinyxml2;

namespace {

// Module name put into the errors that setContent builds.
const char* const kSourceFile = "NativeAPI/player/PXmlNodes";

} // namespace

// ---- PXmlNode ----

PXmlNode::PXmlNode() : d(std::make_shared<PXmlNodePrivate>(PXmlNodePrivate{XmlNullNode, nullptr})) {}

// The kind is kept apart from the node, so an element handle with a null node still reports
// XmlElementNode but is invalid.
PXmlNode::PXmlNode(int type, XMLNode* node)
    : d(std::make_shared<PXmlNodePrivate>(PXmlNodePrivate{type, node}))
{
}

// Shares the given private as it is; the document uses this to take a private whose deleter owns
// the tree.
PXmlNode::PXmlNode(std::shared_ptr<PXmlNodePrivate> p) : d(std::move(p)) {}

PXmlNode::~PXmlNode() = default;

int PXmlNode::nodeType() const
{
    // A handle without a private reads as the null kind.
    return d ? d->type : XmlNullNode;
}

XMLNode* PXmlNode::node() const
{
    return d ? d->node : nullptr;
}

bool PXmlNode::isValid() const
{
    // Both the kind and the pointer count: PXmlElement() has the element kind but no node.
    return nodeType() != XmlNullNode && node() != nullptr;
}

PString PXmlNode::name() const
{
    // A document's Value() is not a tag name, so a document handle gives empty text.
    if (!isValid() || nodeType() == XmlDocumentNode)
        return PString();
    const char* value = node()->Value();
    return value ? PString(std::string(value)) : PString();
}

PString PXmlNode::text() const
{
    if (!isValid())
        return PString();
    const tinyxml2::XMLNode* child = node()->FirstChild();
    // Only a text node as the first child counts: for <a><b/>x</a> the first child is <b/>, so the
    // result is empty, and text after child elements is never read.
    const char* value = child && child->ToText() ? child->Value() : nullptr;
    return value ? PString(std::string(value)) : PString();
}

PXmlElement PXmlNode::firstChildElement(const PString& name) const
{
    const int type = nodeType();
    // Plain-node handles, as returned by appendChild, cannot search children even when they point
    // at an element.
    if (!isValid() || (type != XmlElementNode && type != XmlDocumentNode))
        return PXmlElement();
    const std::string tag = name.toStdString();
    // An empty name becomes null, which tinyxml2 takes as any element name.
    XMLElement* child = node()->FirstChildElement(tag.empty() ? nullptr : tag.c_str());
    return child ? PXmlElement(child) : PXmlElement();
}

PXmlElement PXmlNode::nextSiblingElement() const
{
    if (!isValid())
        return PXmlElement();
    // Text, comments and other non-element siblings are skipped.
    XMLElement* sibling = node()->NextSiblingElement();
    return sibling ? PXmlElement(sibling) : PXmlElement();
}

PXmlNode PXmlNode::appendChild(const PXmlElement& child)
{
    if (!isValid() || !child.isValid())
        return PXmlNode();
    // tinyxml2 links only nodes of the same document and returns null for a node of another one; a
    // child already linked elsewhere is moved, not copied.
    XMLNode* linked = node()->InsertEndChild(child.node());
    // The returned handle has the plain kind, so firstChildElement on it gives null; keep the
    // PXmlElement to go on working with the child.
    return linked ? PXmlNode(XmlPlainNode, linked) : PXmlNode();
}

// ---- PXmlElement ----

PXmlElement::PXmlElement() : PXmlNode(XmlElementNode, nullptr) {}

PXmlElement::PXmlElement(XMLNode* node) : PXmlNode(XmlElementNode, node) {}

void PXmlElement::setAttribute(const PString& name, const PVariant& value)
{
    if (!isValid() || nodeType() != XmlElementNode)
        return;
    // ToElement gives null for a handle whose node is not really an element.
    XMLElement* element = node()->ToElement();
    // Values are stored as text: a double variant is written in its toStdString form, and an
    // existing attribute of that name is overwritten.
    if (element)
        element->SetAttribute(name.toStdString().c_str(), value.toStdString().c_str());
}

PVariant PXmlElement::attribute(const PString& name, const PVariant& defaultValue) const
{
    // The UTF-8 temporary lives until the full expression ends, so the pointer stays valid for the
    // call.
    return attribute(name.toStdString().c_str(), defaultValue);
}

PVariant PXmlElement::attribute(const char* name, const PVariant& defaultValue) const
{
    if (!name || !isValid() || nodeType() != XmlElementNode)
        return defaultValue;
    const XMLElement* element = node()->ToElement();
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return defaultValue;
    // The value is returned as text whatever it looks like: count="3" gives a text variant "3",
    // not an integer.
    return PVariant(PString(text));
}

std::vector<PString> PXmlElement::attributeNames() const
{
    std::vector<PString> names;
    if (!isValid() || nodeType() != XmlElementNode)
        return names;
    const XMLElement* element = node()->ToElement();
    // An element without attributes, or a node that is no element, gives an empty vector.
    for (const XMLAttribute* a = element ? element->FirstAttribute() : nullptr; a; a = a->Next())
        names.push_back(PString(std::string(a->Name())));
    return names;
}

// ---- PXmlDocument ----

namespace {

// Deletes the document with the private; it marks the privates that own one.
struct DocumentOwner
{
    // Runs when the last shared_ptr copy of a document private goes; the node is an XMLDocument
    // because only newDocumentPrivate attaches this deleter.
    void operator()(PXmlNodePrivate* p) const
    {
        delete static_cast<XMLDocument*>(p->node);
        delete p;
    }
};

// The handle's private owns the document: the last copy of the handle deletes it.
std::shared_ptr<PXmlNodePrivate> newDocumentPrivate()
{
    // Whitespace is preserved, so text nodes keep their spaces; the declaration makes a fresh
    // document print with it.
    auto* document = new XMLDocument(true, PRESERVE_WHITESPACE);
    document->InsertFirstChild(document->NewDeclaration());
    // The DocumentOwner deleter is what ownedDocumentPrivate later detects with get_deleter.
    return std::shared_ptr<PXmlNodePrivate>(new PXmlNodePrivate{XmlDocumentNode, document}, DocumentOwner());
}

XMLDocument* asDocument(XMLNode* node)
{
    // Null for a null pointer and for a node that is not a document.
    return node ? node->ToDocument() : nullptr;
}

// More attributes on one element than any document of the platform has. The parser checks
// each new attribute against all earlier ones of its element, so its time grows with the
// square of their number: past this many, a document is refused before it is parsed.
constexpr std::size_t maxAttributesPerElement = 1000;

// True when a start tag of the text (up to its first 0 byte) has more attributes than the
// limit. Markup is taken apart as the parser takes it: comments, CDATA sections, declarations
// and other "<!" markup are skipped to their ends, and each '=' outside the quoted values of
// a start tag is one attribute.
bool hasTooManyAttributes(const char* text)
{
    const char* p = text;
    while ((p = std::strchr(p, '<')) != nullptr) {
        const char* end = nullptr;
        // "<!-- a=b -->" is skipped past "-->", so its '=' is never counted; processing
        // instructions end at "?>", and other "<!" markup and end tags end at the next '>'.
        if (std::strncmp(p, "<!--", 4) == 0) {
            end = std::strstr(p + 4, "-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            end = std::strstr(p + 9, "]]>");
        } else if (p[1] == '?') {
            end = std::strstr(p + 2, "?>");
        } else if (p[1] == '!' || p[1] == '/') {
            end = std::strchr(p + 2, '>');
        } else {
            std::size_t attributes = 0;
            for (end = p + 1; *end && *end != '>'; ++end) {
                // A quoted value is skipped whole: in <e a='x=y'> only the '=' after a is counted,
                // giving 1.
                if (*end == '"' || *end == '\'') {
                    end = std::strchr(end + 1, *end);
                    if (!end)
                        return false; // an unclosed value: the parser refuses the text anyway
                } else if (*end == '=' && ++attributes > maxAttributesPerElement) {
                    // The 1001st '=' in one start tag ends the scan at once.
                    return true;
                }
            }
        }
        // An unterminated construct ends the scan with false, leaving the text for the parser to
        // refuse.
        if (!end || !*end)
            return false;
        p = end + 1;
    }
    return false;
}

} // namespace

PXmlDocument::PXmlDocument() : PXmlNode(newDocumentPrivate()) {}

PXmlDocument::~PXmlDocument() = default;

bool PXmlDocument::setContent(const std::string& text, PString* errorText)
{
    PError error;
    try {
        // A private that holds no document is reported as code 2 through the catch below.
        XMLDocument* document = asDocument(node());
        if (!document)
            throw std::runtime_error("invalid document");
        // Clear deletes every node of the old tree, including the declaration made by the
        // constructor, so handles on earlier nodes must not be used after this call, even when
        // parsing then fails.
        document->Clear();
        // Parsing stops at the first 0 byte, as for any C text.
        const XMLError result = text.empty()                          ? XML_ERROR_EMPTY_DOCUMENT
                                : hasTooManyAttributes(text.c_str()) ? XML_ERROR_PARSING_ATTRIBUTE
                                                                      : document->Parse(text.c_str());
        // Empty text, too many attributes and any parser error all report code 100; the exact
        // XMLError is not kept.
        if (result != XML_SUCCESS)
            error = PError(100, PString("xml format error"), PString(kSourceFile), PString("setContent"), 361);
    } catch (...) {
        // Anything thrown above, such as the missing document, becomes code 2 with an empty
        // message.
        error = PError(2, PString(), PString(kSourceFile), PString("setContent"), 369);
    }
    if (error.code() != 0 && errorText)
        *errorText = error.toString();
    // Success is read only from code 0, so the default PError counts as success.
    return error.code() == 0;
}

bool PXmlDocument::setContent(const PString& text, PString* errorText)
{
    return setContent(text.toStdString(), errorText);
}

PString PXmlDocument::toString() const
{
    XMLDocument* document = asDocument(node());
    if (!document)
        return PString();
    // The true argument selects compact output: no indentation or newlines between elements.
    XMLPrinter printer(nullptr, true);
    document->Print(&printer);
    return PString(std::string(printer.CStr()));
}

PXmlElement PXmlDocument::createElement(const PString& name)
{
    XMLDocument* document = asDocument(node());
    // asDocument is checked apart from the kind, since the document kind alone does not prove that
    // the node is an XMLDocument.
    if (!isValid() || nodeType() != XmlDocumentNode || !document)
        return PXmlElement();
    // The element belongs to the document but sits in no tree until appendChild links it; tinyxml2
    // frees unlinked elements together with the document.
    return PXmlElement(document->NewElement(name.toStdString().c_str()));
}

PXmlElement PXmlDocument::getElementByPath(const PString& path) const
{
    if (!isValid())
        return PXmlElement();
    // For "CheckPackage/Positions" the parts are "CheckPackage" and "Positions".
    const std::vector<PString> parts = path.split(L'/');
    if (parts.empty())
        return PXmlElement();
    PXmlElement found = firstChildElement(parts.front());
    // A missing step yields a null element, and firstChildElement on it stays null, so the loop
    // needs no early exit.
    for (size_t i = 1; i < parts.size(); ++i)
        found = found.firstChildElement(parts[i]);
    return found;
}

#ifndef _WIN32

PXmlElement PXmlNode::parent() const
{
    if (!isValid())
        return PXmlElement();
    XMLNode* up = node()->Parent();
    // The document node is not an element, so the root element's parent is null.
    return up && up->ToElement() ? PXmlElement(up) : PXmlElement();
}

PXmlElement PXmlElement::previousSiblingElement() const
{
    if (!isValid())
        return PXmlElement();
    XMLElement* sibling = node()->PreviousSiblingElement();
    return sibling ? PXmlElement(sibling) : PXmlElement();
}

namespace {

std::shared_ptr<PXmlNodePrivate> ownedDocumentPrivate(std::shared_ptr<PXmlNodePrivate> p)
{
    // A private is taken only when this handle would be its sole owner, its deleter is
    // DocumentOwner and its node is a document; otherwise a new document is made and p is
    // released.
    if (!p || p.use_count() != 1 || !std::get_deleter<DocumentOwner>(p) || !asDocument(p->node))
        return newDocumentPrivate();
    // Forcing the document kind lets the nodeType checks in createElement and setContent pass for
    // the taken private.
    p->type = XmlDocumentNode;
    return p;
}

} // namespace

PXmlDocument::PXmlDocument(std::shared_ptr<PXmlNodePrivate> p) : PXmlNode(ownedDocumentPrivate(std::move(p))) {}

#endif
