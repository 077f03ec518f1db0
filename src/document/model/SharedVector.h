#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace quillvane
{

// A std::vector with value semantics whose copies share one buffer until one of them is
// changed: copying is a reference-count step, and the first mutable access of a copy gives
// that copy a buffer of its own (detaching), so a song copy costs a pointer per list and an
// edit pays only for the lists it touches.
//
// Rules that keep sharing invisible:
// - A shared buffer is never written. Every mutable access detaches first.
// - A handle that handed out a mutable reference, iterator or pointer is "open": the caller may
//   still write through it, so copying an open handle copies its items instead of sharing them.
//   seal() declares that no such reference is in use any more (a committed snapshot, for
//   instance); a sealed handle is shared again by its copies.
// - Equality first compares buffer identity, then the items.
//
// Const access never changes anything, so any number of threads may read the lists of a value
// nobody changes (a committed snapshot) without locks. The reference count is atomic, so copies
// and their destruction may happen on different threads.
template <typename T>
class SharedVector
{
public:
    using Vector = std::vector<T>;
    using value_type = T;
    using size_type = typename Vector::size_type;
    using difference_type = typename Vector::difference_type;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = typename Vector::iterator;
    using const_iterator = typename Vector::const_iterator;
    using reverse_iterator = typename Vector::reverse_iterator;
    using const_reverse_iterator = typename Vector::const_reverse_iterator;

    SharedVector() noexcept = default;
    SharedVector(const Vector& items)
        : buffer(items.empty() ? nullptr : new Buffer(items))
    {
    }
    SharedVector(Vector&& items)
        : buffer(items.empty() ? nullptr : new Buffer(std::move(items)))
    {
    }
    SharedVector(std::initializer_list<T> items)
        : SharedVector(Vector(items))
    {
    }
    explicit SharedVector(size_type count)
        : SharedVector(Vector(count))
    {
    }
    SharedVector(size_type count, const T& value)
        : SharedVector(Vector(count, value))
    {
    }
    template <std::input_iterator Iterator>
    SharedVector(Iterator first, Iterator last)
        : SharedVector(Vector(first, last))
    {
    }

    SharedVector(const SharedVector& other)
    {
        if (other.open && other.buffer != nullptr)
            buffer = new Buffer(other.buffer->items);
        else
            buffer = other.retained();
    }
    SharedVector(SharedVector&& other) noexcept
        : buffer(std::exchange(other.buffer, nullptr))
        , open(std::exchange(other.open, false))
    {
    }
    SharedVector& operator=(const SharedVector& other)
    {
        if (this != &other)
            SharedVector(other).swap(*this);
        return *this;
    }
    SharedVector& operator=(SharedVector&& other) noexcept
    {
        if (this != &other)
            SharedVector(std::move(other)).swap(*this);
        return *this;
    }
    SharedVector& operator=(const Vector& items)
    {
        SharedVector(items).swap(*this);
        return *this;
    }
    SharedVector& operator=(Vector&& items)
    {
        SharedVector(std::move(items)).swap(*this);
        return *this;
    }
    SharedVector& operator=(std::initializer_list<T> items)
    {
        SharedVector(items).swap(*this);
        return *this;
    }
    ~SharedVector() { release(buffer); }

    void swap(SharedVector& other) noexcept
    {
        std::swap(buffer, other.buffer);
        std::swap(open, other.open);
    }
    friend void swap(SharedVector& a, SharedVector& b) noexcept { a.swap(b); }

    // Read access: never detaches.
    [[nodiscard]] const Vector& asVector() const noexcept
    {
        return buffer != nullptr ? buffer->items : noItems();
    }
    operator const Vector&() const noexcept { return asVector(); }
    [[nodiscard]] size_type size() const noexcept { return asVector().size(); }
    [[nodiscard]] bool empty() const noexcept { return asVector().empty(); }
    [[nodiscard]] size_type capacity() const noexcept { return asVector().capacity(); }
    [[nodiscard]] size_type max_size() const noexcept { return asVector().max_size(); }
    [[nodiscard]] const T& operator[](size_type index) const { return asVector()[index]; }
    [[nodiscard]] const T& at(size_type index) const { return asVector().at(index); }
    [[nodiscard]] const T& front() const { return asVector().front(); }
    [[nodiscard]] const T& back() const { return asVector().back(); }
    [[nodiscard]] const T* data() const noexcept { return asVector().data(); }
    [[nodiscard]] const_iterator begin() const noexcept { return asVector().begin(); }
    [[nodiscard]] const_iterator end() const noexcept { return asVector().end(); }
    [[nodiscard]] const_iterator cbegin() const noexcept { return asVector().cbegin(); }
    [[nodiscard]] const_iterator cend() const noexcept { return asVector().cend(); }
    [[nodiscard]] const_reverse_iterator rbegin() const noexcept { return asVector().rbegin(); }
    [[nodiscard]] const_reverse_iterator rend() const noexcept { return asVector().rend(); }
    [[nodiscard]] const_reverse_iterator crbegin() const noexcept { return asVector().crbegin(); }
    [[nodiscard]] const_reverse_iterator crend() const noexcept { return asVector().crend(); }

    // Mutable access: detaches a shared buffer and opens the handle (see above).
    [[nodiscard]] Vector& mutableVector()
    {
        detach();
        open = true;
        return buffer->items;
    }
    [[nodiscard]] T& operator[](size_type index) { return mutableVector()[index]; }
    [[nodiscard]] T& at(size_type index) { return mutableVector().at(index); }
    [[nodiscard]] T& front() { return mutableVector().front(); }
    [[nodiscard]] T& back() { return mutableVector().back(); }
    [[nodiscard]] T* data() { return mutableVector().data(); }
    [[nodiscard]] iterator begin() { return mutableVector().begin(); }
    [[nodiscard]] iterator end() { return mutableVector().end(); }
    [[nodiscard]] reverse_iterator rbegin() { return mutableVector().rbegin(); }
    [[nodiscard]] reverse_iterator rend() { return mutableVector().rend(); }

    // Changes hand out no reference that outlives them (except the ones that return one), so
    // they leave the handle as open or sealed as it was.
    void push_back(const T& value) { writable().push_back(value); }
    void push_back(T&& value) { writable().push_back(std::move(value)); }
    template <typename... Arguments>
    T& emplace_back(Arguments&&... arguments)
    {
        return mutableVector().emplace_back(std::forward<Arguments>(arguments)...);
    }
    void pop_back() { writable().pop_back(); }
    void reserve(size_type count) { writable().reserve(count); }
    void shrink_to_fit()
    {
        if (buffer != nullptr)
            writable().shrink_to_fit();
    }
    void resize(size_type count) { writable().resize(count); }
    void resize(size_type count, const T& value) { writable().resize(count, value); }
    void assign(size_type count, const T& value) { writable().assign(count, value); }
    template <std::input_iterator Iterator>
    void assign(Iterator first, Iterator last)
    {
        writable().assign(first, last);
    }
    void assign(std::initializer_list<T> items) { writable().assign(items); }
    // Drops this handle's claim on the buffer; a copy that shares it keeps its items.
    void clear() noexcept
    {
        release(std::exchange(buffer, nullptr));
        open = false;
    }

    // Positions may come from either kind of iterator of this handle; they are carried over as
    // offsets, so a detach between taking the position and using it is harmless.
    iterator insert(const_iterator position, const T& value)
    {
        return atOffset(position, [&](Vector& v, const_iterator p) { return v.insert(p, value); });
    }
    iterator insert(const_iterator position, T&& value)
    {
        return atOffset(position, [&](Vector& v, const_iterator p) { return v.insert(p, std::move(value)); });
    }
    iterator insert(const_iterator position, size_type count, const T& value)
    {
        return atOffset(position, [&](Vector& v, const_iterator p) { return v.insert(p, count, value); });
    }
    template <std::input_iterator Iterator>
    iterator insert(const_iterator position, Iterator first, Iterator last)
    {
        return atOffset(position, [&](Vector& v, const_iterator p) { return v.insert(p, first, last); });
    }
    iterator insert(const_iterator position, std::initializer_list<T> items)
    {
        return atOffset(position, [&](Vector& v, const_iterator p) { return v.insert(p, items); });
    }
    template <typename... Arguments>
    iterator emplace(const_iterator position, Arguments&&... arguments)
    {
        return atOffset(position, [&](Vector& v, const_iterator p)
                        { return v.emplace(p, std::forward<Arguments>(arguments)...); });
    }
    iterator erase(const_iterator position)
    {
        return atOffset(position, [&](Vector& v, const_iterator p) { return v.erase(p); });
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        const auto count = last - first;
        return atOffset(first, [&](Vector& v, const_iterator p) { return v.erase(p, p + count); });
    }

    template <typename Predicate>
    friend size_type erase_if(SharedVector& items, Predicate predicate)
    {
        // Nothing to remove leaves a shared buffer shared.
        if (std::none_of(items.cbegin(), items.cend(), predicate))
            return 0;
        return std::erase_if(items.writable(), predicate);
    }
    template <typename Value>
    friend size_type erase(SharedVector& items, const Value& value)
    {
        return erase_if(items, [&](const T& item) { return item == value; });
    }

    // Declares that no mutable reference, iterator or pointer handed out earlier is in use any
    // more, so copies share the buffer again.
    void seal() noexcept { open = false; }

    // Whether both handles hold the very same buffer (two empty handles count as one).
    [[nodiscard]] bool sharesBufferWith(const SharedVector& other) const noexcept
    {
        return buffer == other.buffer;
    }
    // Whether this handle is the only one that holds its (non-empty) buffer: a table that keeps
    // lists by identity drops an entry nobody else refers to any more.
    [[nodiscard]] bool soleHolder() const noexcept
    {
        return buffer != nullptr && buffer->references.load(std::memory_order_acquire) == 1;
    }
    // The identity of the buffer, null when empty; stable while the buffer lives.
    [[nodiscard]] const void* bufferIdentity() const noexcept { return buffer; }
    // What the buffer costs beyond its items' own size: the count and vector object.
    static constexpr std::size_t bufferOverhead = sizeof(std::atomic<std::size_t>) + sizeof(Vector);

    friend bool operator==(const SharedVector& a, const SharedVector& b)
    {
        return a.buffer == b.buffer || a.asVector() == b.asVector();
    }
    friend bool operator==(const SharedVector& a, const Vector& b) { return a.asVector() == b; }

private:
    // Starts with one reference: the handle that makes it.
    struct Buffer
    {
        Buffer() = default;
        explicit Buffer(const Vector& source)
            : items(source)
        {
        }
        explicit Buffer(Vector&& source) noexcept
            : items(std::move(source))
        {
        }

        std::atomic<std::size_t> references { 1 };
        Vector items;
    };

    static const Vector& noItems() noexcept
    {
        static const Vector none;
        return none;
    }

    [[nodiscard]] Buffer* retained() const noexcept
    {
        if (buffer != nullptr)
            buffer->references.fetch_add(1, std::memory_order_relaxed);
        return buffer;
    }

    static void release(Buffer* buffer) noexcept
    {
        if (buffer != nullptr && buffer->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete buffer;
    }

    // A buffer this handle alone holds; the acquire pairs with the release of the last other
    // holder, so its reads happened before this handle writes.
    void detach()
    {
        if (buffer == nullptr)
            buffer = new Buffer();
        else if (buffer->references.load(std::memory_order_acquire) != 1)
        {
            auto* own = new Buffer(buffer->items);
            release(std::exchange(buffer, own));
        }
    }

    Vector& writable()
    {
        detach();
        return buffer->items;
    }

    template <typename Operation>
    iterator atOffset(const_iterator position, Operation operation)
    {
        const auto offset = position - asVector().cbegin();
        open = true;
        auto& items = writable();
        return operation(items, items.cbegin() + offset);
    }

    Buffer* buffer = nullptr;
    bool open = false;
};

} // namespace quillvane
