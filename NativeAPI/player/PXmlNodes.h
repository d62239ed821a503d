#ifndef PXMLNODES_H
#define PXMLNODES_H

#include "PString.h"
#include "PVariant.h"

#include <memory>
#include <vector>

namespace tinyxml2 {
class XMLNode;
}

class PXmlElement;

// Handle kinds.
enum PXmlNodeType { XmlNullNode = 0, XmlPlainNode = 1, XmlElementNode = 2, XmlDocumentNode = 10 };

struct PXmlNodePrivate
{
    int type;
    tinyxml2::XMLNode* node;
};

// A handle on a node of a document. Copies refer to the same node; a handle does
// not own its node and must not be used once its document is gone.
class PXmlNode
{
public:
    PXmlNode();
    virtual ~PXmlNode();

    bool isValid() const;
    // Tag name of an element, value of a text or comment; empty for a document.
    PString name() const;
    // The node's first child when that is a text node, else empty.
    PString text() const;

    // First child element named name (any name when empty); null when none.
    PXmlElement firstChildElement(const PString& name = PString()) const;
    // Next sibling element of any name; null when none.
    PXmlElement nextSiblingElement() const;
#ifndef _WIN32
    // The parent when it is an element; a null element otherwise.
    PXmlElement parent() const;
#endif
    // Links child as the last child; a plain-node handle on it, null on failure.
    PXmlNode appendChild(const PXmlElement& child);

protected:
    PXmlNode(int type, tinyxml2::XMLNode* node);
    explicit PXmlNode(std::shared_ptr<PXmlNodePrivate> d);
    int nodeType() const;
    tinyxml2::XMLNode* node() const;

    std::shared_ptr<PXmlNodePrivate> d;
};

class PXmlElement : public PXmlNode
{
public:
    PXmlElement();

    // Sets the attribute to value.toStdString(); only on a valid element.
    void setAttribute(const PString& name, const PVariant& value);
    // The attribute's text (a PString variant), or defaultValue when missing.
    PVariant attribute(const PString& name, const PVariant& defaultValue = PVariant()) const;
    // The same for a UTF-8 name (a null name reads as missing).
    PVariant attribute(const char* name, const PVariant& defaultValue = PVariant()) const;
    // Attribute names in document order.
    std::vector<PString> attributeNames() const;
#ifndef _WIN32
    // Nearest preceding sibling element of any name; null when none.
    PXmlElement previousSiblingElement() const;
#endif

private:
    friend class PXmlNode;
    friend class PXmlDocument;
    explicit PXmlElement(tinyxml2::XMLNode* node);
};

// An XML document owning its nodes; made with its declaration node.
class PXmlDocument : public PXmlNode
{
public:
    PXmlDocument();
    ~PXmlDocument() override;
#ifndef _WIN32
    // Takes over a private that owns a document and that no other handle
    // shares; any other private gives a new empty document instead.
    explicit PXmlDocument(std::shared_ptr<PXmlNodePrivate> p);
#endif

    // Replaces the content by the parsed text. On failure returns false and,
    // when errorText is given, stores the error's text there.
    bool setContent(const std::string& text, PString* errorText = nullptr);
    bool setContent(const PString& text, PString* errorText = nullptr);
    // The whole document printed compactly, declaration first.
    PString toString() const;

    // A new unlinked element owned by this document.
    PXmlElement createElement(const PString& name);
    // Element path such as "CheckPackage/Positions": each part is the first
    // child element of that name (an empty part matches any name).
    PXmlElement getElementByPath(const PString& path) const;
};

#endif // PXMLNODES_H
