// The nine typed kinds of node. Each is created by its node map from its typed handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/nodes/Node.h"

namespace kestrel::core::nodes {

// Integer setting with its limits, step and unit. Of the reads, only Value() takes a cache policy;
// the limits and the increment are asked for without one.
class IntegerNode : public Node {
public:
    ~IntegerNode() override;
    int64_t Minimum() const;
    int64_t Maximum() const;
    int64_t Increment() const;
    int IncrementType() const;
    std::string Unit() const;
    NodeRepresentation Representation() const;
    int64_t Value(int32_t cachePolicy = KESTREL_CACHE_POLICY_DEFAULT) const;
    void SetValue(int64_t value);
    KESTREL_INTEGER_NODE TypedHandle() const { return typed_; }

protected:
    // Protected, so std::make_shared<IntegerNode> does not compile; an object comes from a derived
    // class such as ClassCreator. The parent is passed weakly, so a node given to a caller does
    // not keep its node map alive. The other typed nodes follow the same pattern.
    IntegerNode(KESTREL_INTEGER_NODE handle, std::weak_ptr<NodeMap> parent);

private:
    // The C handle of this exact kind. TypedHandle() returns this same value, with no reference
    // count to tie it to the node's lifetime.
    KESTREL_INTEGER_NODE typed_;
};

class BooleanNode : public Node {
public:
    ~BooleanNode() override;
    bool Value(int32_t cachePolicy = KESTREL_CACHE_POLICY_DEFAULT) const;
    void SetValue(bool value);
    KESTREL_BOOLEAN_NODE TypedHandle() const { return typed_; }

protected:
    BooleanNode(KESTREL_BOOLEAN_NODE handle, std::weak_ptr<NodeMap> parent);

private:
    KESTREL_BOOLEAN_NODE typed_;
};

// Starting and waiting are separate calls: Execute() takes no timeout, and a caller who needs the
// command to be finished follows it with WaitUntilDone(), whose limit is in milliseconds.
class CommandNode : public Node {
public:
    ~CommandNode() override;
    void Execute();
    // TimeoutException when the device is not done in time.
    void WaitUntilDone(uint64_t timeoutMs);
    KESTREL_COMMAND_NODE TypedHandle() const { return typed_; }

protected:
    CommandNode(KESTREL_COMMAND_NODE handle, std::weak_ptr<NodeMap> parent);

private:
    KESTREL_COMMAND_NODE typed_;
};

// Has the same limits and step as IntegerNode, but in double, and adds the notation and precision
// for displaying the value.
class FloatNode : public Node {
public:
    ~FloatNode() override;
    double Minimum() const;
    double Maximum() const;
    double Increment() const;
    int IncrementType() const;
    std::string Unit() const;
    NodeRepresentation Representation() const;
    NodeDisplayNotation DisplayNotation() const;
    int64_t DisplayPrecision() const;
    double Value(int32_t cachePolicy = KESTREL_CACHE_POLICY_DEFAULT) const;
    void SetValue(double value);
    KESTREL_FLOAT_NODE TypedHandle() const { return typed_; }

protected:
    FloatNode(KESTREL_FLOAT_NODE handle, std::weak_ptr<NodeMap> parent);

private:
    KESTREL_FLOAT_NODE typed_;
};

class StringNode : public Node {
public:
    ~StringNode() override;
    int64_t MaximumLength() const;
    std::string Value(int32_t cachePolicy = KESTREL_CACHE_POLICY_DEFAULT) const;
    void SetValue(const std::string& value);
    KESTREL_STRING_NODE TypedHandle() const { return typed_; }

protected:
    StringNode(KESTREL_STRING_NODE handle, std::weak_ptr<NodeMap> parent);

private:
    KESTREL_STRING_NODE typed_;
};

class RegisterNode : public Node {
public:
    ~RegisterNode() override;
    uint64_t Address() const;
    // A uint64_t, whereas Read() takes a size_t: passing this length straight on narrows it where
    // size_t has 32 bits.
    uint64_t Length() const;
    // Exactly `length` bytes; the SDK judges the length.
    std::vector<uint8_t> Read(size_t length, int32_t cachePolicy = KESTREL_CACHE_POLICY_DEFAULT) const;
    // Takes no separate length; the vector's own size says how many bytes are meant.
    void Write(const std::vector<uint8_t>& data);
    KESTREL_REGISTER_NODE TypedHandle() const { return typed_; }

protected:
    RegisterNode(KESTREL_REGISTER_NODE handle, std::weak_ptr<NodeMap> parent);

private:
    KESTREL_REGISTER_NODE typed_;
};

class CategoryNode : public Node {
public:
    ~CategoryNode() override;
    // The elements are typed as the base class. Node is polymorphic, so a caller who needs the
    // value of, say, an IntegerNode gets it through std::dynamic_pointer_cast and must expect null
    // for the other kinds.
    std::vector<std::shared_ptr<Node>> SubNodes() const;
    KESTREL_CATEGORY_NODE TypedHandle() const { return typed_; }

protected:
    CategoryNode(KESTREL_CATEGORY_NODE handle, std::weak_ptr<NodeMap> parent);

private:
    KESTREL_CATEGORY_NODE typed_;
};

// One choice of an enumeration, with a name and a number. It has no setter: the selection is
// changed on the EnumerationNode, by either of the two or by the entry itself.
class EnumerationEntryNode : public Node {
public:
    ~EnumerationEntryNode() override;
    // The entry's name, as the enumeration is set by it.
    std::string SymbolicValue() const;
    int64_t Value() const;
    KESTREL_ENUMERATION_ENTRY_NODE TypedHandle() const { return typed_; }

protected:
    EnumerationEntryNode(KESTREL_ENUMERATION_ENTRY_NODE handle, std::weak_ptr<NodeMap> parent);

private:
    KESTREL_ENUMERATION_ENTRY_NODE typed_;
};

class EnumerationNode : public Node {
public:
    ~EnumerationNode() override;
    // In the node's order; a position whose node is no entry object holds a null pointer.
    std::vector<std::shared_ptr<EnumerationEntryNode>> Entries() const;
    // Null when the node map's object of that name is no entry.
    std::shared_ptr<EnumerationEntryNode> CurrentEntry(int32_t cachePolicy = KESTREL_CACHE_POLICY_DEFAULT) const;
    // Overload resolution picks the key: an integer such as 2 selects by number, a string literal
    // by symbolic name. A result of CurrentEntry() or Entries() may be null, so check it before
    // passing it to the pointer overload.
    void SetCurrentEntry(int64_t value);
    void SetCurrentEntry(const std::string& symbolicValue);
    // InvalidArgumentException "The given entry is a nullptr!" for an empty pointer.
    void SetCurrentEntry(const std::shared_ptr<EnumerationEntryNode>& entry);
    KESTREL_ENUMERATION_NODE TypedHandle() const { return typed_; }

protected:
    EnumerationNode(KESTREL_ENUMERATION_NODE handle, std::weak_ptr<NodeMap> parent);

private:
    KESTREL_ENUMERATION_NODE typed_;
};

}  // namespace kestrel::core::nodes
