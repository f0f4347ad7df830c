// Boxes and the store over the real file system in a temporary folder.
#include "store/morv.h"
#include "test_records.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace morv;
using namespace morv::testing;

namespace {

// Both suites use this fixture under two names. Each test gets its own folder and a store
// initialised over it, with the test adapters registered before a box is opened.
struct StoreFixture : ::testing::Test
{
    StoreFixture()
    {
        registerTestAdapters(store);
        store.init(dir.path());
    }
    // A second store over the same folder, as after a restart.
    std::unique_ptr<MorvImpl> restart()
    {
        // The new store shares nothing in memory with the fixture's store, so what it returns must
        // have come from the files. Tests close their box before they open it again here.
        auto s = std::make_unique<MorvImpl>();
        registerTestAdapters(*s);
        s->init(dir.path());
        return s;
    }
    std::uintmax_t fileSize(const std::string& name) const
    {
        return std::filesystem::file_size(dir / (name + ".morv"));
    }

    // The folder is declared before the store, so the store is destroyed first and closes its
    // boxes while the folder still exists.
    TempDir dir;
    MorvImpl store;
};

using BoxTest = StoreFixture;
using StoreTest = StoreFixture;

} // namespace

// Integer keys come before string keys. Integers sort by number, so 2 precedes 10, and strings
// sort by character code, so "B" precedes "a". The puts are made out of order, so the result
// cannot come from insertion order.
TEST_F(BoxTest, KeysAndValuesComeInKeyOrder)
{
    auto box = store.openBox<Value>("order");
    box->put(10, "ten");
    box->put(2, "two");
    box->put("b", "small b");
    box->put("B", "big B");
    box->put("a", "small a");
    const std::vector<Key> expected{2, 10, "B", "a", "b"};
    EXPECT_EQ(box->keys().toVector(), expected);
    const std::vector<Value> values{"two", "ten", "big B", "small a", "small b"};
    EXPECT_EQ(box->values().toVector(), values);

    // Read on from a key, present or not: the keys not less than it.
    const auto from = [&](const Key& k) {
        std::vector<Key> out;
        // The start and the end come from separate keys() calls, so iterators of different views
        // over one box must be comparable.
        for (auto it = box->keys().from(k); it != box->keys().end(); ++it) {
            out.push_back(*it);
        }
        return out;
    };
    EXPECT_EQ(from(2), expected);
    EXPECT_EQ(from(3), (std::vector<Key>{10, "B", "a", "b"}));
    // There is no integer from 11 up, so reading goes on with the first string key.
    EXPECT_EQ(from(11), (std::vector<Key>{"B", "a", "b"}));
    EXPECT_EQ(from("a"), (std::vector<Key>{"a", "b"}));
    EXPECT_EQ(from("aa"), (std::vector<Key>{"b"}));
    EXPECT_TRUE(from("c").empty());

    // The same order after a replay.
    box->close();
    const auto restarted = restart();
    auto again = restarted->openBox<Value>("order");
    EXPECT_EQ(again->keys().toVector(), expected);
}

TEST_F(BoxTest, GetTellsAnAbsentKeyFromAKeyStoredWithoutValue)
{
    auto box = store.openBox<Value>("defaults");
    box->put("none", Value());
    // The fallback stands in for a missing key alone. A null that was stored is a value and is
    // returned as null, even when a fallback is given.
    EXPECT_EQ(box->get("missing", "fallback"), Value("fallback"));
    // Without a fallback both cases read as null, so containsKey is what tells them apart.
    EXPECT_TRUE(box->get("missing").isNull());
    EXPECT_TRUE(box->get("none", "fallback").isNull());
    EXPECT_TRUE(box->containsKey("none"));

    // A typed box returns an optional, which leaves room for a missing key next to real strings.
    auto text = store.openBox<std::string>("texts");
    EXPECT_EQ(text->get("missing", std::string("d")), std::optional<std::string>("d"));
    text->put("k", "v");
    EXPECT_EQ(text->get("k"), std::optional<std::string>("v"));
}

TEST_F(BoxTest, WritesAreVisibleAtOnceAndSurviveARestart)
{
    auto box = store.openBox<Value>("sales");
    box->put("a", 1);
    EXPECT_EQ(box->get("a"), Value(1));
    box->putAll({{"b", 2.5}, {"c", "three"}, {"d", IntList{4, 4}}});
    box->deleteKey("b");
    // A missing key in the list is skipped and does not stop the others from being deleted.
    box->deleteAll({"c", "absent"});

    const auto size = fileSize("sales");
    box->deleteKey("absent"); // nothing to delete: nothing written
    box->deleteAll({});
    box->putAll({});
    EXPECT_EQ(fileSize("sales"), size);

    box->close();
    const auto restarted = restart();
    auto again = restarted->openBox<Value>("sales");
    EXPECT_EQ(again->keys().toVector(), (std::vector<Key>{"a", "d"}));
    // The list comes back as an IntList, not as a general list with equal elements.
    EXPECT_EQ(again->get("d"), Value(IntList{4, 4}));
}

TEST_F(BoxTest, PuttingAKeyAgainAppendsAFrameAndCountsTheOldOneStale)
{
    auto box = store.openBox<Value>("again");
    box->put("k", 1);
    const auto size = fileSize("again");
    box->put("k", 1);
    // The same value is written again without being compared to the stored one. Key and value are
    // equal, so the second frame has the same length and the file doubles.
    EXPECT_EQ(fileSize("again"), 2 * size);
    EXPECT_EQ(box->deletedEntries(), 1);
    box->close();
    const auto restarted = restart();
    auto again = restarted->openBox<Value>("again");
    EXPECT_EQ(again->deletedEntries(), 1); // the replay counts it too
}

TEST_F(BoxTest, RecordsComeBackAsTheObjectsThatWerePut)
{
    auto box = store.openBox<Product>("products");
    auto sugar = std::make_shared<Product>(Product{"Sukari", 3200});
    box->put("p1", sugar);
    // These compare pointers: while the box is open, get and values hand out the very object that
    // was put, not a copy.
    EXPECT_EQ(box->get("p1"), sugar);
    EXPECT_EQ(box->values().toVector().front(), sugar);
    sugar->price = 1; // changes memory only, until put again

    box->close();
    // The temporary store is gone at the end of this statement, but the record stays alive through
    // its own pointer. The price is the one at the time of the put, because the later change to
    // the object never reached the file.
    auto back = restart()->openBox<Product>("products")->get("p1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Sukari");
    EXPECT_EQ(back->price, 3200);
}

// Opening a file under another type succeeds, and a value of the wrong type is found when it is
// read. One bad value therefore does not block the others, as "b" shows. The box is closed before
// each reopening, since an open box keeps its type.
TEST_F(BoxTest, AValueOfAnotherTypeIsATypeErrorWhenRead)
{
    auto mixed = store.openBox<Value>("mixed");
    mixed->put("a", "text");
    mixed->put("b", Value(std::make_shared<Product>(Product{"Chai", 500})));
    mixed->put("c", Value(std::make_shared<Customer>(Customer{"Asha"})));
    mixed->close();

    auto products = store.openBox<Product>("mixed");
    EXPECT_THROW(products->get("a"), TypeError);
    EXPECT_THROW(products->get("c"), TypeError);
    EXPECT_EQ(products->get("b")->name, "Chai");
    auto values = products->values();
    // Calling values() alone does not throw. The type is checked when the iterator is read.
    EXPECT_THROW(*values.begin(), TypeError); // "a" comes first
    products->close();

    auto texts = store.openBox<std::string>("mixed");
    EXPECT_EQ(texts->get("a"), std::optional<std::string>("text"));
    EXPECT_THROW(texts->get("b"), TypeError);
}

TEST_F(BoxTest, ClearEmptiesTheFileAndTheIndex)
{
    auto box = store.openBox<Value>("clear");
    for (int i = 0; i < 5; ++i) {
        box->put("k" + std::to_string(i), i);
    }
    // The result is the number of keys removed.
    EXPECT_EQ(box->clear(), 5u);
    EXPECT_EQ(fileSize("clear"), 0u);
    EXPECT_EQ(box->length(), 0u);
    EXPECT_EQ(box->keys().begin(), box->keys().end());
    box->put("new", 1);
    // Offset 0 shows that the write position went back with the file. Had it stayed at the old
    // end, the index would point past the new frame.
    EXPECT_EQ(box->keystore().get("new")->offset, 0);
    box->close();
    const auto restarted = restart();
    auto again = restarted->openBox<Value>("clear");
    EXPECT_EQ(again->keys().toVector(), std::vector<Key>{"new"});
}

TEST_F(BoxTest, AClosedBoxRefusesEverythingThatChecksOpen)
{
    auto box = store.openBox<Value>("shut");
    box->put("a", 1);
    box->close();
    // Closing removes the lock file and leaves the data.
    EXPECT_FALSE(std::filesystem::exists(dir / "shut.lock"));
    EXPECT_TRUE(std::filesystem::exists(dir / "shut.morv"));

    // Each call is wrapped so that one loop can check them all. The keys used exist or would be
    // valid, so the closed state is the only reason to fail.
    const std::vector<std::pair<const char*, std::function<void()>>> ops{
        {"get", [&] { box->get("a"); }},
        {"containsKey", [&] { box->containsKey("a"); }},
        {"keys", [&] { box->keys(); }},
        {"values", [&] { box->values(); }},
        {"length", [&] { box->length(); }},
        {"put", [&] { box->put("b", 2); }},
        {"putAll",
            [&] {
                box->putAll({{"b", 2}});
            }},
        {"deleteKey", [&] { box->deleteKey("a"); }},
        {"deleteAll", [&] { box->deleteAll({"a"}); }},
        {"clear", [&] { box->clear(); }},
        {"compact", [&] { box->compact(); }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        EXPECT_EQ(morvMessageOf(op), "Box has already been closed.");
    }
    // flush and close are exempt, so cleanup code may call them on a box that is already closed.
    EXPECT_NO_THROW(box->flush());
    EXPECT_NO_THROW(box->close());
    EXPECT_FALSE(store.isBoxOpen("shut"));
    // The store forgets a closed box, so asking for it fails as it does for a name that was not
    // opened.
    EXPECT_EQ(morvMessageOf([&] { store.box<Value>("shut"); }),
        "Box not found. Did you forget to call Morv.openBox()?");
}

TEST_F(StoreTest, NamesAreCaseInsensitiveAndOneBoxIsShared)
{
    auto a = store.openBox<Value>("Products");
    auto b = store.box<Value>("products");
    auto c = store.openBox<Value>("PRODUCTS");
    // These compare pointers: the spellings lead to one shared box, and a second openBox returns
    // the open one.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_TRUE(store.isBoxOpen("PRODUCTS"));
    EXPECT_EQ(a->name(), "products");
    EXPECT_TRUE(std::filesystem::exists(dir / "products.morv"));
}

TEST_F(StoreTest, ATypeMismatchNamesTheOpenBoxType)
{
    store.openBox<Product>("products");
    store.openBox<std::string>("notes");
    store.openBox<Value>("misc");
    // The message gives the type the box was opened with, not the one asked for. A box of strings
    // is called Box<String> and a box of Value Box<dynamic>. Value is no wildcard in either
    // direction: it cannot stand in for Product, nor can a string box be had from a Value box.
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[&] { store.box<Value>("products"); },
            R"(The box "products" is already open and of type Box<Product>.)"},
        {[&] { store.openBox<Value>("Products"); },
            R"(The box "products" is already open and of type Box<Product>.)"},
        {[&] { store.box<Customer>("products"); },
            R"(The box "products" is already open and of type Box<Product>.)"},
        {[&] { store.box<Product>("notes"); }, R"(The box "notes" is already open and of type Box<String>.)"},
        {[&] { store.openBox<std::string>("misc"); },
            R"(The box "misc" is already open and of type Box<dynamic>.)"},
    };
    for (const auto& [op, message] : cases) {
        EXPECT_EQ(morvMessageOf(op), message);
    }
    // The open box is unaffected.
    store.box<Product>("products")->put("p", std::make_shared<Product>(Product{"Unga", 1}));
    EXPECT_EQ(store.box<Product>("products")->length(), 1u);
}

TEST_F(StoreTest, BoxNamesThatAreNotPlainFileNamesAreRefusedBeforeAnyFileIsTouched)
{
    TempDir other;
    MorvImpl fresh;
    // This folder does not exist yet, so its absence later proves that neither init nor a refused
    // name created anything.
    const auto home = other / "home";
    fresh.init(home);
    // Among these are the empty name, path separators, a dot, a colon, a space, a letter outside
    // ASCII, one character too many and a trailing newline. The explicit length 3 keeps the zero
    // byte inside the string, which would otherwise end at "a".
    const std::vector<std::string> bad{"", "../shop", "a/b", "a\\b", "shop.1", "C:x", "duka la mama",
        "caf\xc3\xa9", std::string(201, 'a'), std::string("a\0b", 3), "sales\n"};
    for (const auto& name : bad) {
        SCOPED_TRACE(name);
        EXPECT_EQ(morvMessageOf([&] { fresh.openBox<Value>(name); }), "Invalid box name: \"" + name + "\"");
        EXPECT_EQ(
            morvMessageOf([&] { fresh.deleteBoxFromDisk(name); }), "Invalid box name: \"" + name + "\"");
    }
    EXPECT_FALSE(std::filesystem::exists(home));

    // 200 characters is the longest name accepted, against 201 above. Letters, digits, underscore
    // and hyphen pass, and capitals become small letters in the file name.
    const std::string longest(200, 'z');
    fresh.openBox<Value>("Shop_1-a2");
    fresh.openBox<Value>(longest);
    EXPECT_TRUE(std::filesystem::exists(home / "shop_1-a2.morv"));
    EXPECT_TRUE(std::filesystem::exists(home / (longest + ".morv")));
}

TEST_F(StoreTest, NothingOpensBeforeInit)
{
    MorvImpl fresh;
    EXPECT_EQ(morvMessageOf([&] { fresh.openBox<Value>("auth"); }),
        "You need to initialize Morv or provide a path to store the box.");
    EXPECT_THROW(fresh.deleteBoxFromDisk("auth"), ArgumentError);
}

TEST_F(StoreTest, AHomeWithATrailingSeparatorNamesTheSameFiles)
{
    store.openBox<Value>("profile")->put("k", 1);
    // The box is closed first because a second store is about to open the same file.
    store.box<Value>("profile")->close();
    MorvImpl other;
    other.init(dir.path().string() + "/");
    EXPECT_EQ(other.openBox<Value>("profile")->get("k"), Value(1));
}

TEST_F(StoreTest, DeletingAnOpenBoxClosesItAndTheNextOpenStartsEmpty)
{
    auto box = store.openBox<Value>("pending_ops");
    box->put("op", 1);
    // The other spelling finds the same open box. The box is closed before its files go, so the
    // handle still held here reports a closed box.
    store.deleteBoxFromDisk("Pending_Ops");
    EXPECT_EQ(morvMessageOf([&] { box->get("op"); }), "Box has already been closed.");
    EXPECT_FALSE(store.isBoxOpen("pending_ops"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pending_ops.morv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pending_ops.lock"));
    auto fresh = store.openBox<Value>("pending_ops");
    EXPECT_EQ(fresh->length(), 0u);
}

TEST_F(StoreTest, DeletingABoxThatIsNotOpenRemovesItsFiles)
{
    store.openBox<Value>("old")->put("k", 1);
    store.box<Value>("old")->close();
    // This file is put there by hand to show that deletion covers it as well as the data file.
    writeBytes(dir / "old.morvc", {1, 2, 3});
    store.deleteBoxFromDisk("old");
    for (const char* file : {"old.morv", "old.morvc", "old.lock"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / file)) << file;
    }
    // Deleting a name without files is no error.
    EXPECT_NO_THROW(store.deleteBoxFromDisk("never_there"));
}

TEST_F(StoreTest, DeleteFromDiskOfAClosedBoxActsOnTheNameAsItIsNow)
{
    auto first = store.openBox<Value>("shop");
    first->close();
    auto second = store.openBox<Value>("shop");
    second->put("k", 1);
    // The call goes by name, so it reaches the box that is open under that name now, although this
    // handle was closed earlier. That second box is closed along with the deletion.
    first->deleteFromDisk(); // must not pull the file from under the open box
    EXPECT_FALSE(store.isBoxOpen("shop"));
    EXPECT_EQ(morvMessageOf([&] { second->get("k"); }), "Box has already been closed.");
    EXPECT_FALSE(std::filesystem::exists(dir / "shop.morv"));
}

TEST_F(StoreTest, DestroyingTheStoreClosesItsBoxes)
{
    // The handle is declared outside the block so that it outlives the store.
    std::shared_ptr<Box<Value>> box;
    {
        MorvImpl local;
        local.init(dir.path());
        box = local.openBox<Value>("kept");
        box->put("a", 1);
    }
    EXPECT_EQ(morvMessageOf([&] { box->get("a"); }), "Box has already been closed.");
    EXPECT_FALSE(std::filesystem::exists(dir / "kept.lock"));
    // With its store gone, the call does nothing and does not throw. The read below proves that
    // the file is still there.
    EXPECT_NO_THROW(box->deleteFromDisk());
    EXPECT_EQ(store.openBox<Value>("kept")->get("a"), Value(1));
}

TEST_F(StoreTest, TheProcessWideStoreIsOneObject)
{
    EXPECT_EQ(&Morv(), &Morv());
}
