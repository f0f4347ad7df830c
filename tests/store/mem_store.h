#pragma once
// A store over an in-memory file system, for the store's own tests.

#include "memory_file_system.h"
#include "store/binary_reader.h"
#include "store/morv.h"
#include "test_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace morv::testing {

using Bytes8 = std::vector<std::uint8_t>;
inline const std::filesystem::path kHome = "/shop/data";

// A store over an in-memory file system.
struct MemStore
{
    explicit MemStore(std::shared_ptr<MemoryFileSystem> f = MemoryFileSystem::create(), bool durable = true)
        : fs(std::move(f))
    {
        store = std::make_unique<MorvImpl>();
        registerTestAdapters(*store);
        store->init(kHome, MorvOptions{durable, fs});
    }
    Bytes8 file(const std::string& name) const { return fs->contents(kHome / name); }
    // Closes everything and opens the store again over the same disk.
    void restart(bool durable = true)
    {
        store.reset();
        store = std::make_unique<MorvImpl>();
        registerTestAdapters(*store);
        store->init(kHome, MorvOptions{durable, fs});
    }

    std::shared_ptr<MemoryFileSystem> fs;
    std::unique_ptr<MorvImpl> store;
};

// Decodes the frame the index claims is at its offset and checks it is there.
inline void expectIndexMatchesFile(const BoxBaseImpl& box, const Bytes8& file)
{
    TypeRegistryImpl registry;
    registerBuiltinAdapters(registry);
    registerTestAdapters(registry);
    for (auto it = box.keystore().begin(); it != box.keystore().end(); ++it) {
        const Frame& f = it.value();
        ASSERT_GE(f.offset, 0);
        ASSERT_LE(static_cast<std::size_t>(f.offset + *f.length), file.size());
        BinaryReaderImpl reader(
            std::span<const std::uint8_t>(file).subspan(static_cast<std::size_t>(f.offset)), registry);
        const auto decoded = reader.readFrame(f.offset);
        ASSERT_TRUE(decoded) << it.key().toString();
        EXPECT_EQ(decoded->key, it.key());
        EXPECT_EQ(decoded->length, f.length);
    }
}

} // namespace morv::testing
