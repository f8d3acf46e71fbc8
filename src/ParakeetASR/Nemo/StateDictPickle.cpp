// StateDictPickle.cpp - a stack machine over the allowed opcodes. Values live in one arena and refer
// to each other by index, so a hostile stream can neither build ownership cycles nor deep recursion.
#include "ParakeetASR/Nemo/StateDictPickle.h"

#include "ParakeetASR/Nemo/PickleValue.h"
#include "ParakeetASR/Networks/ModelFolderError.h"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

namespace ParakeetASR::Nemo {

namespace {

    using namespace Pickle;
    using Networks::ModelFolderError;

    // Far above a real state dict (about ten values per tensor), far below what hurts.
    constexpr std::size_t maxValues = 1 << 20;
    constexpr std::size_t maxDimensions = 8;

    class Machine {
    public:
        Machine(std::span<const std::byte> bytes, const std::string& fileName)
            : m_bytes(bytes)
            , m_file(fileName)
        {
        }

        CheckpointPickle run()
        {
            while (true) {
                const std::size_t at = m_position;
                const auto opcode = static_cast<unsigned char>(take(1)[0]);
                if (step(opcode, at))
                    break;
            }
            if (m_stack.size() != 1 || !m_marks.empty())
                fail("ends with " + std::to_string(m_stack.size()) + " values on the stack");
            return result(m_stack.back());
        }

    private:
        [[noreturn]] void fail(const std::string& problem) const { throw ModelFolderError(m_file + ": " + problem); }

        std::span<const std::byte> take(std::size_t count)
        {
            if (count > m_bytes.size() - m_position)
                fail("is truncated at byte " + std::to_string(m_position));
            auto part = m_bytes.subspan(m_position, count);
            m_position += count;
            return part;
        }

        std::uint64_t little(std::size_t count)
        {
            auto part = take(count);
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < count; ++i)
                value |= std::uint64_t(std::to_integer<unsigned char>(part[i])) << (8 * i);
            return value;
        }

        std::string line()
        {
            std::string text;
            while (true) {
                const char ch = static_cast<char>(take(1)[0]);
                if (ch == '\n')
                    return text;
                if (text.size() > 256)
                    fail("holds a global name longer than 256 bytes");
                text += ch;
            }
        }

        std::size_t add(Value value)
        {
            if (m_values.size() >= maxValues)
                fail("holds more than " + std::to_string(maxValues) + " values");
            m_values.push_back(std::move(value));
            return m_values.size() - 1;
        }

        void push(Value value) { m_stack.push_back(add(std::move(value))); }

        std::size_t pop()
        {
            const std::size_t floor = m_marks.empty() ? 0 : m_marks.back();
            if (m_stack.size() <= floor)
                fail("pops an empty stack at byte " + std::to_string(m_position - 1));
            const std::size_t value = m_stack.back();
            m_stack.pop_back();
            return value;
        }

        std::vector<std::size_t> popToMark()
        {
            if (m_marks.empty())
                fail("has no mark to pop to at byte " + std::to_string(m_position - 1));
            const std::size_t floor = m_marks.back();
            m_marks.pop_back();
            std::vector<std::size_t> items(m_stack.begin() + static_cast<std::ptrdiff_t>(floor), m_stack.end());
            m_stack.resize(floor);
            return items;
        }

        std::size_t top()
        {
            const std::size_t floor = m_marks.empty() ? 0 : m_marks.back();
            if (m_stack.size() <= floor)
                fail("reads an empty stack at byte " + std::to_string(m_position - 1));
            return m_stack.back();
        }

        Value& at(std::size_t index) { return m_values[index]; }

        Value& expect(std::size_t index, Kind kind, const char* role)
        {
            Value& value = at(index);
            if (value.kind != kind)
                fail(std::string(role) + " is " + kindName(value.kind) + ", not " + kindName(kind));
            return value;
        }

        void tuple(std::vector<std::size_t> items)
        {
            Value value;
            value.kind = Kind::tuple;
            value.items = std::move(items);
            push(std::move(value));
        }

        void global(const std::string& module, const std::string& name)
        {
            Value value;
            static const std::pair<const char*, StorageType> storages[] = {
                { "FloatStorage", StorageType::float32 },
                { "HalfStorage", StorageType::float16 },
                { "BFloat16Storage", StorageType::bfloat16 },
                { "LongStorage", StorageType::int64 },
                { "IntStorage", StorageType::int32 },
            };
            if (module == "collections" && name == "OrderedDict") {
                value.kind = Kind::orderedDictClass;
            } else if (module == "torch._utils" && name == "_rebuild_tensor_v2") {
                value.kind = Kind::rebuildTensor;
            } else {
                for (std::size_t i = 0; i < plainClasses().size(); ++i) {
                    if (module == plainClasses()[i].module && name == plainClasses()[i].name) {
                        value.kind = Kind::plainClass;
                        value.integer = static_cast<std::int64_t>(i);
                        value.text = module + "." + name;
                    }
                }
                for (const auto& [storageName, type] : storages) {
                    if (module == "torch" && name == storageName) {
                        value.kind = Kind::storageClass;
                        value.storageType = type;
                    }
                }
            }
            if (value.kind == Kind::none)
                fail("names the global '" + module + "." + name + "', which a checkpoint never holds");
            push(std::move(value));
        }

        std::int64_t integer(std::size_t index, const char* role) { return expect(index, Kind::integer, role).integer; }

        // ('storage', <storage class>, key, location, element count)
        void persistentId()
        {
            const std::size_t id = pop();
            const Value& record = expect(id, Kind::tuple, "a persistent id");
            if (record.items.size() != 5 || at(record.items[0]).kind != Kind::text
                || at(record.items[0]).text != "storage")
                fail("holds a persistent id that is not a storage record");
            Value storage;
            storage.kind = Kind::storage;
            storage.storageType = expect(record.items[1], Kind::storageClass, "a storage record's class").storageType;
            storage.text = expect(record.items[2], Kind::text, "a storage key").text;
            expect(record.items[3], Kind::text, "a storage location");
            storage.integer = integer(record.items[4], "a storage size");
            if (storage.integer < 0)
                fail("holds storage '" + storage.text + "' with a negative size");
            push(std::move(storage));
        }

        std::vector<std::int64_t> integers(std::size_t index, const char* role)
        {
            const Value& list = expect(index, Kind::tuple, role);
            if (list.items.size() > maxDimensions)
                fail(std::string(role) + " has more than " + std::to_string(maxDimensions) + " dimensions");
            std::vector<std::int64_t> values;
            for (std::size_t item : list.items)
                values.push_back(integer(item, role));
            return values;
        }

        void reduce()
        {
            const std::size_t arguments = pop();
            const std::size_t callable = pop();
            const Value& args = expect(arguments, Kind::tuple, "the arguments of a call");
            const Kind kind = at(callable).kind;
            if (kind == Kind::orderedDictClass) {
                if (!args.items.empty())
                    fail("makes an ordered dict from arguments");
                Value value;
                value.kind = Kind::orderedDict;
                push(std::move(value));
                return;
            }
            if (kind == Kind::plainClass) {
                makeObject(callable, args, true);
                return;
            }
            if (kind != Kind::rebuildTensor)
                fail(std::string("calls ") + kindName(kind) + ", which a checkpoint never calls");
            // (storage, offset, size, stride, requires_grad, backward_hooks[, metadata])
            if (args.items.size() != 6 && args.items.size() != 7)
                fail("rebuilds a tensor from " + std::to_string(args.items.size()) + " arguments");
            const std::vector<std::size_t> items = args.items;
            const Value& storage = expect(items[0], Kind::storage, "a tensor's storage");
            StoredTensor tensor;
            tensor.storageKey = storage.text;
            tensor.type = storage.storageType;
            tensor.storageElements = storage.integer;
            tensor.offset = integer(items[1], "a tensor's offset");
            const auto shape = integers(items[2], "a tensor's size");
            const auto stride = integers(items[3], "a tensor's stride");
            if (at(items[4]).kind != Kind::boolean)
                fail("rebuilds a tensor whose requires_grad is not a boolean");
            if (at(items[5]).kind != Kind::orderedDict || !at(items[5]).items.empty())
                fail("rebuilds a tensor with backward hooks");
            if (items.size() == 7 && at(items[6]).kind != Kind::none
                && !((at(items[6]).kind == Kind::dict || at(items[6]).kind == Kind::orderedDict)
                    && at(items[6]).items.empty()))
                fail("rebuilds a tensor with metadata");
            if (shape.size() != stride.size())
                fail("rebuilds a tensor whose size and stride differ in length");
            // Contiguous, in bounds, sizes without overflow (an empty tensor's other extents too, so
            // that no later product of the shape overflows).
            std::int64_t elements = 1, nonzero = 1, expected = 1;
            for (std::size_t i = shape.size(); i-- > 0;) {
                if (shape[i] < 0)
                    fail("rebuilds a tensor with a negative size");
                if (shape[i] > 1 && stride[i] != expected)
                    fail("rebuilds a tensor that is not contiguous");
                if (shape[i] != 0 && nonzero > std::numeric_limits<std::int64_t>::max() / shape[i])
                    fail("rebuilds a tensor whose size overflows");
                elements *= shape[i];
                if (shape[i] != 0)
                    nonzero *= shape[i];
                if (shape[i] != 0 && expected <= std::numeric_limits<std::int64_t>::max() / shape[i])
                    expected *= shape[i];
            }
            if (tensor.offset < 0 || tensor.offset > storage.integer || elements > storage.integer - tensor.offset)
                fail("rebuilds a tensor at offset " + std::to_string(tensor.offset) + " of " + std::to_string(elements)
                    + " elements from storage '" + storage.text + "' of " + std::to_string(storage.integer)
                    + " elements");
            tensor.shape.assign(shape.begin(), shape.end());
            Value value;
            value.kind = Kind::tensor;
            value.tensor = std::move(tensor);
            push(std::move(value));
        }

        void setItems(std::size_t target, const std::vector<std::size_t>& pairs)
        {
            Value& dict = at(target);
            if (dict.kind != Kind::dict && dict.kind != Kind::orderedDict)
                fail(std::string("sets items of ") + kindName(dict.kind));
            if (pairs.size() % 2 != 0)
                fail("sets items from an odd number of values");
            dict.items.insert(dict.items.end(), pairs.begin(), pairs.end());
        }

        // An object of a plain class made by NEWOBJ (`byReduce` false) or REDUCE, only the way that
        // class's objects are made.
        void makeObject(std::size_t classIndex, const Value& args, bool byReduce)
        {
            const Value& plain = at(classIndex);
            const Making making = plainClasses()[static_cast<std::size_t>(plain.integer)].making;
            bool fits = args.items.size() == 1;
            if (making == Making::emptyThenState)
                fits = !byReduce && args.items.empty();
            else if (making == Making::fromText)
                fits = fits && !byReduce && at(args.items[0]).kind == Kind::text;
            else
                fits = fits && byReduce && at(args.items[0]).kind == Kind::integer;
            if (!fits)
                fail(std::string(byReduce ? "calls" : "makes") + " '" + plain.text
                    + "' in a way a checkpoint never does");
            Value object;
            object.kind = Kind::object;
            object.integer = static_cast<std::int64_t>(making);
            object.text = plain.text;
            object.items = args.items;
            push(std::move(object));
        }

        void newObject()
        {
            const std::size_t arguments = pop();
            const std::size_t callable = pop();
            const Value& args = expect(arguments, Kind::tuple, "the arguments of a new object");
            const Kind kind = at(callable).kind;
            if (kind != Kind::plainClass)
                fail(std::string("makes a new object of ") + kindName(kind) + ", which a checkpoint never makes");
            makeObject(callable, args, false);
        }

        // The attributes of a plain object, once, as a dict with text keys.
        void buildObject(std::size_t target, std::size_t state)
        {
            Value& object = at(target);
            if (object.integer != static_cast<std::int64_t>(Making::emptyThenState) || !object.items.empty())
                fail("sets the state of '" + object.text + "' in a way a checkpoint never does");
            const Value& attributes = expect(state, Kind::dict, "the state of an object");
            for (std::size_t i = 0; i < attributes.items.size(); i += 2) {
                if (at(attributes.items[i]).kind != Kind::text)
                    fail("sets an attribute of '" + object.text + "' whose name is not text");
            }
            object.items.push_back(state);
        }

        // The state dict's BUILD sets only its _metadata attribute; a plain object's its attributes.
        void build()
        {
            const std::size_t state = pop();
            const Value& target = at(top());
            if (target.kind == Kind::object) {
                buildObject(top(), state);
                return;
            }
            if (target.kind != Kind::orderedDict)
                fail(std::string("sets the state of ") + kindName(target.kind));
            const Value& attributes = expect(state, Kind::dict, "the state of an ordered dict");
            for (std::size_t i = 0; i < attributes.items.size(); i += 2) {
                const Value& key = at(attributes.items[i]);
                if (key.kind != Kind::text || key.text != "_metadata")
                    fail("sets an attribute other than _metadata");
            }
        }

        void append(std::size_t target, const std::vector<std::size_t>& items)
        {
            Value& list = at(target);
            if (list.kind != Kind::list)
                fail(std::string("appends to ") + kindName(list.kind));
            list.items.insert(list.items.end(), items.begin(), items.end());
        }

        void memoPut(std::uint64_t key)
        {
            const std::size_t value = top();
            m_memo[key] = value;
        }

        void memoGet(std::uint64_t key)
        {
            auto it = m_memo.find(key);
            if (it == m_memo.end())
                fail("reads memo entry " + std::to_string(key) + ", which was never stored");
            m_stack.push_back(it->second);
        }

        // One opcode; true at STOP.
        bool step(unsigned char opcode, std::size_t at)
        {
            Value value;
            switch (opcode) {
            case 0x80: { // PROTO
                const auto version = little(1);
                if (at != 0 || version > 2)
                    fail("uses pickle protocol " + std::to_string(version) + ", not 2");
                return false;
            }
            case 'c': {
                const std::string module = line();
                const std::string name = line();
                global(module, name);
                return false;
            }
            case 'q':
                memoPut(little(1));
                return false;
            case 'r':
                memoPut(little(4));
                return false;
            case 'h':
                memoGet(little(1));
                return false;
            case 'j':
                memoGet(little(4));
                return false;
            case '(':
                m_marks.push_back(m_stack.size());
                return false;
            case ')':
                tuple({});
                return false;
            case 't':
                tuple(popToMark());
                return false;
            case 0x85:
            case 0x86:
            case 0x87: {
                std::vector<std::size_t> items(opcode - 0x84);
                for (std::size_t i = items.size(); i-- > 0;)
                    items[i] = pop();
                tuple(std::move(items));
                return false;
            }
            case '}':
                value.kind = Kind::dict;
                push(std::move(value));
                return false;
            case 's': {
                const std::size_t item = pop();
                const std::size_t key = pop();
                setItems(top(), { key, item });
                return false;
            }
            case 'u': {
                const std::vector<std::size_t> pairs = popToMark();
                setItems(top(), pairs);
                return false;
            }
            case 'X': {
                const auto length = little(4);
                auto bytes = take(length);
                value.kind = Kind::text;
                value.text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                push(std::move(value));
                return false;
            }
            case ']':
                value.kind = Kind::list;
                push(std::move(value));
                return false;
            case 'a': {
                const std::size_t item = pop();
                append(top(), { item });
                return false;
            }
            case 'e': {
                const std::vector<std::size_t> items = popToMark();
                append(top(), items);
                return false;
            }
            case 'G': { // BINFLOAT, big-endian
                auto part = take(8);
                std::uint64_t bits = 0;
                for (std::byte byte : part)
                    bits = bits << 8 | std::to_integer<unsigned char>(byte);
                value.kind = Kind::real;
                value.real = std::bit_cast<double>(bits);
                push(std::move(value));
                return false;
            }
            case 'J':
                value.kind = Kind::integer;
                value.integer = static_cast<std::int32_t>(static_cast<std::uint32_t>(little(4)));
                push(std::move(value));
                return false;
            case 'K':
                value.kind = Kind::integer;
                value.integer = static_cast<std::int64_t>(little(1));
                push(std::move(value));
                return false;
            case 'M':
                value.kind = Kind::integer;
                value.integer = static_cast<std::int64_t>(little(2));
                push(std::move(value));
                return false;
            case 0x8a: { // LONG1
                const auto count = little(1);
                if (count > 8)
                    fail("holds an integer of " + std::to_string(count) + " bytes");
                std::uint64_t bits = count ? little(count) : 0;
                if (count > 0 && count < 8 && (bits >> (8 * count - 1)) & 1)
                    bits |= ~std::uint64_t(0) << (8 * count);
                value.kind = Kind::integer;
                value.integer = static_cast<std::int64_t>(bits);
                push(std::move(value));
                return false;
            }
            case 0x88:
            case 0x89:
                value.kind = Kind::boolean;
                value.integer = opcode == 0x88;
                push(std::move(value));
                return false;
            case 'N':
                push(std::move(value));
                return false;
            case 'Q':
                persistentId();
                return false;
            case 'R':
                reduce();
                return false;
            case 0x81:
                newObject();
                return false;
            case 'b':
                build();
                return false;
            case '.':
                return true;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                fail(std::string("holds opcode 0x") + hex[opcode >> 4] + hex[opcode & 15] + " at byte "
                    + std::to_string(at) + ", which a checkpoint never uses");
            }
            }
        }

        CheckpointPickle result(std::size_t root)
        {
            const Value& top = at(root);
            if (top.kind != Kind::orderedDict && top.kind != Kind::dict)
                fail(std::string("holds ") + kindName(top.kind) + " instead of a state dict");
            // A checkpoint keeps its state dict under one of these names; otherwise the top level is one.
            std::optional<std::size_t> nested;
            for (std::size_t i = 0; i < top.items.size(); i += 2) {
                const Value& key = at(top.items[i]);
                const Kind kind = at(top.items[i + 1]).kind;
                if (key.kind != Kind::text || (key.text != "model_state_dict" && key.text != "state_dict")
                    || (kind != Kind::dict && kind != Kind::orderedDict))
                    continue;
                if (nested)
                    fail("holds more than one state dict");
                nested = i;
            }
            CheckpointPickle pickle;
            if (!nested) {
                pickle.tensors = stateDictTensors(m_values, root, m_file);
                return pickle;
            }
            pickle.tensors = stateDictTensors(m_values, top.items[*nested + 1], m_file);
            pickle.settings = collectSettings(m_values, root, *nested, m_file);
            return pickle;
        }

        std::span<const std::byte> m_bytes;
        std::string m_file;
        std::size_t m_position = 0;
        std::vector<Value> m_values;
        std::vector<std::size_t> m_stack;
        std::vector<std::size_t> m_marks;
        std::unordered_map<std::uint64_t, std::size_t> m_memo;
    };

} // namespace

std::size_t storageElementSize(StorageType type)
{
    switch (type) {
    case StorageType::float32:
    case StorageType::int32:
        return 4;
    case StorageType::float16:
    case StorageType::bfloat16:
        return 2;
    case StorageType::int64:
        return 8;
    }
    return 1;
}

std::int64_t StoredTensor::elements() const
{
    std::int64_t count = 1;
    for (std::int64_t extent : shape) {
        if (extent == 0)
            return 0;
    }
    for (std::int64_t extent : shape) {
        if (extent < 0 || __builtin_mul_overflow(count, extent, &count))
            throw Networks::ModelFolderError("tensor '" + name + "' has a shape whose element count overflows");
    }
    return count;
}

CheckpointPickle readCheckpointPickle(std::span<const std::byte> bytes, const std::string& fileName)
{
    return Machine(bytes, fileName).run();
}

std::vector<StoredTensor> readStateDictPickle(std::span<const std::byte> bytes, const std::string& fileName)
{
    return readCheckpointPickle(bytes, fileName).tensors;
}

} // namespace ParakeetASR::Nemo
