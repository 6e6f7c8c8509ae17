/*
 * Checks that WithoutBlanksBetweenElements removes only whitespace that carries no content. A
 * table compares exact strings for small cases, including documents that must come back untouched.
 * Real descriptions are then parsed by Aravis before and after, and both trees are flattened to
 * strings and compared.
 */
#include "GenicamCorpus.h"
#include "MemoryPort.h"
#include "XmlBlanks.h"

#include <arv.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kestrel_genapi::test {
namespace {

TEST(XmlBlanks, OnlyTheBlanksBetweenElementsGo)
{
    // Rows whose two strings are equal pin down input that is left alone, even where it has blanks
    // between elements, as with a document type or xml:space. The cut document loses the blank
    // before B, but everything from the unclosed quote on stays. The UTF-16 row passes its length,
    // 8 characters of 2 bytes, because a plain literal would end at the first zero byte.
    const struct {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"indentation", "<A>\n  <B>1</B>\n  <C/>\n</A>\n", "<A><B>1</B><C/></A>"},
        {"the blank content of an element", "<A><B> </B>\t<C>\n</C></A>", "<A><B> </B><C>\n</C></A>"},
        {"text beside elements", "<A> x <B/> y </A>", "<A> x <B/> y </A>"},
        {"a '>' in an attribute value", "<A v=\"a>b\" w='>'>\n <B/>\n</A>", "<A v=\"a>b\" w='>'><B/></A>"},
        {"comments, CDATA and instructions keep their surroundings",
         "<?xml version=\"1.0\"?>\n<A>\n <!-- > -->\n <B><![CDATA[ <x> ]]></B>\n <?p > ?>\n</A>",
         "<?xml version=\"1.0\"?>\n<A>\n <!-- > -->\n <B><![CDATA[ <x> ]]></B>\n <?p > ?>\n</A>"},
        {"blanks before the document", "\n <A/>", "\n <A/>"},
        {"a cut document keeps its rest", "<A>\n <B v=\"1>\n </A>", "<A><B v=\"1>\n </A>"},
        {"a document type", "<!DOCTYPE A>\n<A>\n <B/>\n</A>", "<!DOCTYPE A>\n<A>\n <B/>\n</A>"},
        {"xml:space", "<A xml:space=\"preserve\">\n <B/>\n</A>", "<A xml:space=\"preserve\">\n <B/>\n</A>"},
        {"UTF-16", std::string("<\0A\0>\0 \0<\0/\0A\0>\0", 16), std::string("<\0A\0>\0 \0<\0/\0A\0>\0", 16)},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutBlanksBetweenElements(c.in), c.out) << c.what;
}

// Null and empty text count as blank too, since neither holds a character outside the set.
bool IsBlank(const char* text)
{
    return std::string(text != nullptr ? text : "").find_first_not_of(" \t\r\n") == std::string::npos;
}

// The document as ArvGc holds it: elements with their names, text with its value; with
// dropBlanks, the blank text of elements that also hold elements is left out.
std::string Shape(ArvDomNode* node, bool dropBlanks)
{
    // Needs a full pass of its own: the indentation before the first child element is visited
    // before that element is.
    bool holdsElements = false;
    for (ArvDomNode* c = arv_dom_node_get_first_child(node); c != nullptr; c = arv_dom_node_get_next_sibling(c))
        holdsElements = holdsElements || ARV_IS_DOM_ELEMENT(c);
    std::string shape;
    for (ArvDomNode* c = arv_dom_node_get_first_child(node); c != nullptr; c = arv_dom_node_get_next_sibling(c)) {
        if (ARV_IS_DOM_ELEMENT(c)) {
            // With dropBlanks, an A holding a line break, an empty B and a line break becomes
            // A{B{}}; without it, each blank stays as quoted text around B{}.
            shape += std::string(arv_dom_node_get_node_name(c)) + "{" + Shape(c, dropBlanks) + "}";
        } else if (const char* text = arv_dom_node_get_node_value(c); !(dropBlanks && holdsElements && IsBlank(text))) {
            shape += "'" + std::string(text != nullptr ? text : "") + "'";
        }
    }
    return shape;
}

std::string ShapeOf(const std::string& xml, bool dropBlanks)
{
    ArvGc* gc = arv_gc_new(nullptr, xml.data(), xml.size());
    // A document that parses on one side only thus shows up as a mismatch.
    if (gc == nullptr)
        return "not parsed";
    std::string shape = Shape(ARV_DOM_NODE(gc), dropBlanks);
    g_object_unref(gc);
    return shape;
}

// Every foreign description keeps every element and every text but the blanks between elements.
TEST(XmlBlanks, DescriptionsKeepTheirDocument)
{
    // The fixture is always checked; the corpus adds its files only where it is present.
    std::vector<std::string> files = {GENAPI_FIXTURE};
    if (!genicam_corpus::Absent()) {
        for (const auto& entry : std::filesystem::directory_iterator(genicam_corpus::Folder())) {
            if (entry.path().extension() == ".xml")
                files.push_back(entry.path().string());
        }
    }
    for (const std::string& file : files) {
        const std::string xml = ReadFile(file);
        const std::string compact = WithoutBlanksBetweenElements(xml);
        EXPECT_LT(compact.size(), xml.size()) << file;
        // Blanks are dropped only from the original's shape, so any that the function left between
        // elements make the two differ.
        EXPECT_EQ(ShapeOf(compact, false), ShapeOf(xml, true)) << file;
    }
}

}  // namespace
}  // namespace kestrel_genapi::test
