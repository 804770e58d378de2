// Memory for the nodes of one archive tree: an arena of large chunks, and the
// lists of a directory's nodes kept in it.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "platform/Memory.h"

// The alignment of every node, list block and chunk: what their members (64-bit
// integers, pointers) need. Not std::max_align_t's: MinGW's 32-bit headers
// make it 8 or 16 bytes depending on which header a source includes first, and
// two sources then disagreed on where a block's nodes start.
inline constexpr size_t kNodeAlign = 8;

// Hands out memory front to back from large chunks and gives it all back at
// once when it goes. Nothing is ever moved, so what it hands out stays where
// it is; a tree of fifty thousand nodes costs a dozen allocations. Chunks
// double from 16 KiB; once a tree has outgrown the small ones, they are
// large blocks from the system, whose pages cost far less to fault in.
class TreeArena {
public:
    TreeArena() = default;
    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;
    ~TreeArena()
    {
        while (last_) {
            Chunk* chunk = last_;
            last_ = chunk->previous;
            if (chunk->reserved)
                FreeLarge(chunk, chunk->reserved);
            else
                ::operator delete(chunk);
        }
    }

    // size bytes, aligned for any node; throws std::bad_alloc.
    void* Allocate(size_t size)
    {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (static_cast<size_t>(end_ - next_) < size)
            NewChunk(size);
        void* at = next_;
        next_ += size;
        return at;
    }

    // The same, all zero. Large blocks come from the system zero and the
    // arena never hands out memory twice: those are not cleared again, so
    // their pages are first touched when they are used.
    void* AllocateZeroed(size_t size)
    {
        void* at = Allocate(size);
        if (!last_->reserved)
            memset(at, 0, size);
        return at;
    }

private:
    static constexpr size_t kAlign = kNodeAlign;
    // Chunk sizes, their heads included.
    static constexpr size_t kFirstChunk = 16 * 1024;
    static constexpr size_t kLastSmallChunk = 256 * 1024;
    static constexpr size_t kLargestChunk = 2 * kLargeBlockSize;

    struct alignas(kNodeAlign) Chunk {
        Chunk* previous;
        size_t reserved;  // for FreeLarge; 0: from operator new
    };

    // The rest of the current chunk is left unused: it was never touched, so
    // it costs address space, not memory.
    void NewChunk(size_t size)
    {
        size_t bytes = sizeof(Chunk) + size > chunkSize_ ? sizeof(Chunk) + size : chunkSize_;
        size_t reserved = 0;
        void* memory = bytes >= kLargeBlockSize ? AllocateLarge(bytes, &reserved) : nullptr;
        if (memory)
            bytes = reserved;
        else
            memory = ::operator new(bytes);
        Chunk* chunk = static_cast<Chunk*>(memory);
        chunk->previous = last_;
        chunk->reserved = reserved;
        last_ = chunk;
        next_ = reinterpret_cast<char*>(chunk + 1);
        end_ = reinterpret_cast<char*>(chunk) + bytes;
        if (chunkSize_ < kLastSmallChunk)
            chunkSize_ *= 2;
        else if (chunkSize_ < kLargestChunk)
            chunkSize_ = chunkSize_ < kLargeBlockSize ? kLargeBlockSize : kLargestChunk;
    }

    Chunk* last_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    size_t chunkSize_ = kFirstChunk;
};

// The nodes of one kind in a directory, in the order added. They live in
// blocks taken from the tree's arena, each twice the size of the one before
// up to kLargestBlock nodes, so a node never moves once made, a short list
// takes little memory, and a long one leaves at most one block partly
// unused. Reads like a list of pointers: l[i], l.back() and iteration give
// T*.
template <class T>
class NodeList {
    struct alignas(kNodeAlign) Block {
        Block* next;
        size_t capacity;
        T* nodes()
        {
            static_assert(alignof(T) <= kNodeAlign, "a node needs more alignment than the arena gives");
            return reinterpret_cast<T*>(this + 1);
        }
    };

public:
    class iterator {
    public:
        T* operator*() const { return block_->nodes() + at_; }
        iterator& operator++()
        {
            --left_;
            if (++at_ == block_->capacity) {
                block_ = block_->next;
                at_ = 0;
            }
            return *this;
        }
        bool operator==(const iterator& o) const { return left_ == o.left_; }
        bool operator!=(const iterator& o) const { return left_ != o.left_; }

    private:
        friend class NodeList;
        iterator(Block* block, size_t left) : block_(block), left_(left) {}
        Block* block_;
        size_t at_ = 0;
        size_t left_;  // nodes from here to the end
    };

    NodeList() = default;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;
    ~NodeList()
    {
        for (T* node : *this)
            node->~T();
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() const { return iterator(first_, size_); }
    iterator end() const { return iterator(nullptr, 0); }
    T* back() const { return size_ ? last_->nodes() + (usedInLast_ - 1) : nullptr; }

    // Walks the blocks: a dozen steps in a list of fifty thousand nodes.
    T* operator[](size_t i) const
    {
        assert(i < size_);
        Block* block = first_;
        while (i >= block->capacity) {
            i -= block->capacity;
            block = block->next;
        }
        return block->nodes() + i;
    }

    // A new node at the end, made from args in memory of the arena. When
    // making it throws, the list stays as it was.
    template <class... Args>
    T* Append(TreeArena& arena, Args&&... args)
    {
        if (!last_ || usedInLast_ == last_->capacity) {
            const size_t capacity =
                !last_ ? kFirstBlock : last_->capacity < kLargestBlock ? 2 * last_->capacity : kLargestBlock;
            Block* block = static_cast<Block*>(arena.Allocate(sizeof(Block) + capacity * sizeof(T)));
            block->next = nullptr;
            block->capacity = capacity;
            (last_ ? last_->next : first_) = block;
            last_ = block;
            usedInLast_ = 0;
        }
        T* node = new (last_->nodes() + usedInLast_) T(std::forward<Args>(args)...);
        ++usedInLast_;
        ++size_;
        return node;
    }

private:
    static constexpr size_t kFirstBlock = 8;
    static constexpr size_t kLargestBlock = 4096;

    Block* first_ = nullptr;
    Block* last_ = nullptr;
    size_t usedInLast_ = 0;
    size_t size_ = 0;
};
