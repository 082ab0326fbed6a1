// CString: storage forms, copy on write, appending and prepending, comparison,
// hashing and both formatting dialects.
#include "string_test_util.h"
#include "kr_string.h"
#include "kr_containers_hash.h"
#include "kr_containers_array.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

using namespace Flarewisp;
using QwStringTest::Str;

namespace
{
	// Bytes from the terminator to the end of its 16-byte block are zero.
	::testing::AssertionResult	_ZeroPadded(const CString &s)
	{
		// A string without a container has no block to inspect.
		if (s.Data() == nullptr)
			return ::testing::AssertionSuccess();
		// Length 5 gives an end of 16. Length 16 gives 32, because the terminator then opens a new
		// block.
		const u32	end = (s.Length() & ~15u) + 16;
		for (u32 i = s.Length(); i < end; ++i)
			if (s.Data()[i] != '\0')
				return ::testing::AssertionFailure() << "byte " << i << " is not zero";
		if ((reinterpret_cast<ureg>(s.Data()) & 15) != 0)
			return ::testing::AssertionFailure() << "text not 16-byte aligned";
		return ::testing::AssertionSuccess();
	}

	// Appending to a null string creates an external container, whereas constructing from text
	// gives an inline one. Empty text would leave the result null.
	CString	_External(const char *text)
	{
		CString	s;
		s.AppendCStr(text);
		return s;
	}
}

TEST(CString, Construction)
{
	// Empty and null texts allocate nothing, so the container itself is null.
	EXPECT_EQ(nullptr, CString("").Container());
	EXPECT_EQ(nullptr, CString(static_cast<const char*>(nullptr)).Container());
	EXPECT_TRUE(CString().Empty());

	// FromBuffer takes the length literally and fills with zeros when the source is null, while
	// FromRange below treats the same input as empty. Six bytes are compared to include the
	// terminator.
	const CString	zeros = CString::FromBuffer(nullptr, 5);
	ASSERT_NE(nullptr, zeros.Container());
	EXPECT_EQ(5u, zeros.Length());
	EXPECT_EQ(0, memcmp(zeros.Data(), "\0\0\0\0\0", 6));
	EXPECT_EQ(nullptr, CString::FromRange(nullptr, 5).Container());
	EXPECT_EQ(nullptr, CString::FromRange("", 5).Container());
	EXPECT_EQ("ab", Str(CString::FromRange("abc", 2)));
	// The end index is exclusive: 1 to 4 takes characters 1, 2 and 3, and equal indices give an
	// empty string.
	EXPECT_EQ("ell", Str(CString::FromSubRange("hello", 1, 4)));
	EXPECT_EQ(nullptr, CString::FromSubRange("hello", 2, 2).Container());
	EXPECT_EQ(nullptr, CString::FromBuffer("abc", 0).Container());

	// Inline sizes: header + the text rounded up to the next 16-byte block.
	const struct { u32 m_Length; u64 m_Allocated; } sizes[] = { { 1, 48 }, { 15, 48 }, { 16, 64 }, { 31, 64 }, { 32, 80 } };
	// The header takes 32 bytes. Length 15 plus the terminator fills one block, 32 + 16 = 48,
	// while length 16 needs a second one, 32 + 32 = 64.
	for (const auto &c : sizes)
	{
		const std::string	text(c.m_Length, 'x');
		const CString		s(text.c_str());
		EXPECT_FALSE(s.Container()->IsExternal());
		EXPECT_EQ(c.m_Allocated, s.Container()->AllocatedSize()) << c.m_Length;
		EXPECT_EQ(text, Str(s));
		EXPECT_TRUE(_ZeroPadded(s));
	}

	// External containers: capacity from the hint or the length.
	const struct { u32 m_Length; u32 m_Hint; u32 m_Capacity; } external[] = { { 0, 0, 32 }, { 5, 0, 32 }, { 16, 0, 32 }, { 17, 0, 32 }, { 40, 0, 48 }, { 5, 100, 112 }, { 40, 10, 48 } };
	// The larger of length and hint, plus a terminator, is rounded up to 16 with a floor of 32. So
	// 40 gives 48, a hint of 100 gives 112, and a hint of 10 cannot shrink the 48 that length 40
	// needs.
	for (const auto &c : external)
	{
		CStringContainer	*container = CStringContainer::AllocExternal(nullptr, c.m_Length, c.m_Hint);
		ASSERT_NE(nullptr, container);
		EXPECT_EQ(c.m_Capacity, container->Capacity()) << c.m_Length << " " << c.m_Hint;
		EXPECT_EQ(u64(32 + c.m_Capacity), container->AllocatedSize());
		// No CString holds this container, so the test has to give the reference back itself.
		container->Release();
	}
	const struct { const char *m_Text; u32 m_Capacity; } externalText[] = { { nullptr, 32 }, { "", 32 }, { "abc", 32 }, { "0123456789abcdef", 32 }, { "0123456789abcdef0123456789abcdef", 48 } };
	for (const auto &c : externalText)
	{
		const CString	s = CString::FromContainer(CStringContainer::AllocExternalText(c.m_Text));
		ASSERT_NE(nullptr, s.Container());
		EXPECT_TRUE(s.Container()->IsExternal());
		EXPECT_EQ(c.m_Capacity, s.Container()->Capacity());
		EXPECT_EQ(c.m_Text != nullptr ? c.m_Text : "", Str(s));
	}
}

TEST(CString, CopyOnWrite)
{
	CString	a("abc");
	CString	b = a;
	CString	c = b;
	EXPECT_EQ(a.Container(), c.Container());
	EXPECT_EQ(3u, a.Container()->RefCount());

	// Asking for writable data detaches b first: its new container has one reference and the old
	// one drops from 3 to 2.
	char	*raw = b.RawDataForWriting();
	ASSERT_NE(nullptr, raw);
	EXPECT_NE(a.Container(), b.Container());
	EXPECT_EQ(1u, b.Container()->RefCount());
	EXPECT_EQ(2u, a.Container()->RefCount());
	raw[0] = 'X';
	EXPECT_EQ("Xbc", Str(b));
	EXPECT_EQ("abc", Str(a));
	EXPECT_EQ("abc", Str(c));

	// Raw edits: the length follows the first NUL, the rest is zeroed.
	raw[1] = '\0';
	// The string cannot notice writes made through the raw pointer, so this call must follow them.
	// Here "X", NUL, "c" becomes length 1 and the leftover "c" is cleared.
	b.RebuildAfterRawModification();
	EXPECT_EQ(1u, b.Length());
	EXPECT_TRUE(_ZeroPadded(b));

	// A private string is written in place.
	CString	d("xyz");
	const CStringContainer	*before = d.Container();
	EXPECT_NE(nullptr, d.RawDataForWriting());
	EXPECT_EQ(before, d.Container());

	// A shared container of length 0 unshares to null.
	CString	e = CString::FromContainer(CStringContainer::AllocExternal(nullptr, 0, 0));
	CString	f = e;
	// Success is reported even though the result has no container, so callers must not take a null
	// container as a failure.
	EXPECT_TRUE(e._Unshare());
	EXPECT_EQ(nullptr, e.Container());
	EXPECT_NE(nullptr, f.Container());
}

TEST(CString, ArraysOfStringsGrowByRelocation)
{
	// Relocated strings keep their containers and counts: no copy, no leak.
	CString			shared("shared text");
	TArray<CString>	array;
	for (u32 i = 0; i < 100; ++i)
		ASSERT_EQ(i, array.PushBack(i % 2 == 0 ? shared : CString::Format("s%u", i)));
	// The 50 even slots and the local variable make 51 references. A copy left behind by a
	// reallocation would raise the count.
	EXPECT_EQ(51u, shared.Container()->RefCount());
	for (u32 i = 0; i < 100; ++i)
	{
		if (i % 2 == 0)
			EXPECT_EQ(shared.Container(), array[i].Container());
		else
			EXPECT_EQ("s" + std::to_string(i), Str(array[i]));
	}
	array.Clear();
	EXPECT_EQ(1u, shared.Container()->RefCount());
}

TEST(CString, Clear)
{
	CString		s = _External("hello");
	// This pointer stays readable after Clear only because a private external container keeps its
	// block.
	const char	*buffer = s.Data();
	const u32	capacity = s.Container()->Capacity();
	s.Clear();
	EXPECT_TRUE(s.Empty());
	ASSERT_NE(nullptr, s.Container());
	EXPECT_EQ(capacity, s.Container()->Capacity());
	EXPECT_EQ(0, memcmp(buffer, "\0\0\0\0\0\0", 6));
	s.AppendCStr("hi");
	EXPECT_EQ(buffer, s.Data());
	EXPECT_EQ("hi", Str(s));

	CString	shared("abc");
	CString	other = shared;
	// A shared string drops its reference instead of wiping the text, which other still reads.
	shared.Clear();
	EXPECT_EQ(nullptr, shared.Container());
	EXPECT_EQ("abc", Str(other));
}

TEST(CString, AppendGrowth)
{
	CString	s;
	for (u32 i = 0; i < 40; ++i)
	{
		// Capacity counts the terminator, so 31 characters fill 32 bytes. The next one jumps to
		// 288, and that spare room serves the remaining appends without another change.
		ASSERT_TRUE(s.Append("x", 1));
		const u32	expected = i < 31 ? 32 : 288;	// the 32nd character needs the terminator's byte
		EXPECT_EQ(expected, s.Container()->Capacity()) << "after " << i + 1 << " characters";
		EXPECT_TRUE(s.Container()->IsExternal());
	}
	EXPECT_EQ(std::string(40, 'x'), Str(s));
	EXPECT_TRUE(_ZeroPadded(s));

	// Appending to an inline or a shared string builds a new external container.
	CString	inl("ab");
	// The copy makes inl both inline and shared, and the append must leave the text seen by copy
	// alone.
	CString	copy = inl;
	inl.AppendCStr("cd");
	EXPECT_EQ("abcd", Str(inl));
	EXPECT_EQ("ab", Str(copy));
	EXPECT_TRUE(inl.Container()->IsExternal());

	// Null and empty inputs change nothing.
	CString	t("q");
	// Comparing the container as well as the text would catch a needless detach. The count given
	// to AppendN is only an upper limit, so an empty text with count 3 adds nothing.
	const CStringContainer	*before = t.Container();
	t.AppendCStr(nullptr);
	t.AppendCStr("");
	t.AppendN("zz", 0);
	t.AppendN("", 3);
	t.AppendString(CString());
	EXPECT_EQ(before, t.Container());
	EXPECT_EQ("abc", Str(CString("a") + "b" + CString("c")));
	EXPECT_EQ("xa", Str("x" + CString("a")));
}

// The source lies inside the string being changed, so growing or shifting the buffer could
// invalidate it before it is read. The three forms cover a new container, an edit in place and a
// reallocation: 31 characters plus the terminator leave no free byte in 32.
TEST(CString, SelfAppendAndPrepend)
{
	struct SCase
	{
		const char	*m_Name;
		// Builds a fresh string for each check, since every operation below alters the one it is
		// given.
		CString		(*m_Make)();
	};
	const SCase	cases[] =
	{
		{ "inline", [] { return CString("ab"); } },
		{ "private external", [] { return _External("ab"); } },
		{ "external at capacity", [] { CString s; for (int i = 0; i < 31; ++i) s.Append(i & 1 ? "b" : "a", 1); return s; } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const std::string	text = Str(c.m_Make());

		CString	s = c.m_Make();
		ASSERT_TRUE(s.AppendString(s));
		EXPECT_EQ(text + text, Str(s));
		EXPECT_TRUE(_ZeroPadded(s));

		CString	shared = c.m_Make();
		// The second reference forces a detach, after which keep must still show the original
		// text.
		CString	keep = shared;
		ASSERT_TRUE(shared.Append(shared.Data(), shared.Length()));
		EXPECT_EQ(text + text, Str(shared));
		EXPECT_EQ(text, Str(keep));

		// Part of its own text, from the middle.
		CString	part = c.m_Make();
		// For "ab" the source is the single byte "b", giving "abb".
		ASSERT_TRUE(part.Append(part.Data() + 1, 1));
		EXPECT_EQ(text + text.substr(1, 1), Str(part));

		CString	p = c.m_Make();
		ASSERT_TRUE(p.PrependString(p));
		EXPECT_EQ(text + text, Str(p));
		CString	p2 = c.m_Make();
		// Making room at the front moves the source byte as well. Reading it from its old address
		// after the move could pick up the wrong character; "ab" must become "bab".
		ASSERT_TRUE(p2.Prepend(p2.Data() + 1, 1));
		EXPECT_EQ(text.substr(1, 1) + text, Str(p2));
		EXPECT_TRUE(_ZeroPadded(p2));
	}
}

TEST(CString, Prepend)
{
	CString	s("world");
	ASSERT_TRUE(s.PrependCStr("hello "));
	EXPECT_EQ("hello world", Str(s));

	CString	e = _External("tail");
	const char	*buffer = e.Data();
	// The result needs 4 + 5 + 1 = 10 bytes, well within the 32 of the external buffer.
	ASSERT_TRUE(e.PrependN("head-", 5));
	EXPECT_EQ("head-tail", Str(e));
	EXPECT_EQ(buffer, e.Data());	// room in its own buffer
	const std::string	long_(300, 'L');
	// Now 300 + 9 + 1 bytes are needed, so the container has to grow.
	ASSERT_TRUE(e.PrependCStr(long_.c_str()));
	EXPECT_EQ(long_ + "head-tail", Str(e));
	EXPECT_TRUE(_ZeroPadded(e));

	CString	empty;
	ASSERT_TRUE(empty.PrependCStr("x"));
	EXPECT_EQ("x", Str(empty));
	// Prepending to a null string builds an inline container, unlike appending to one.
	EXPECT_FALSE(empty.Container()->IsExternal());
	CString	stillEmpty;
	stillEmpty.PrependN(nullptr, 3);
	EXPECT_EQ(nullptr, stillEmpty.Container());
}

TEST(CString, AllocationFailureLeavesTheStringUnchanged)
{
	CString	inl("abc");
	CString	ext = _External("abc");
	CString	shared("abc");
	CString	sharer = shared;
	const std::string	big(1000, 'b');
	{
		// The strings are built before this scope because their own containers could not be
		// allocated inside it.
		QwStringTest::CScopedAllocFailure	fail;
		// Each call needs memory for a different reason: an inline text has to become external, a
		// full buffer has to grow, and a shared one has to be detached.
		EXPECT_FALSE(inl.AppendCStr("def"));
		EXPECT_FALSE(ext.AppendCStr(big.c_str()));		// needs a reallocation
		EXPECT_FALSE(shared.PrependCStr("x"));
		EXPECT_FALSE(sharer._Unshare());
		EXPECT_EQ(nullptr, sharer.RawDataForWriting());
		// Creation has no status to return, so a failed allocation shows up as a null string.
		EXPECT_EQ(nullptr, CString::Format("%d", 5).Container());
		EXPECT_EQ(nullptr, CString("new").Container());
	}
	EXPECT_EQ("abc", Str(inl));
	EXPECT_EQ("abc", Str(ext));
	EXPECT_EQ("abc", Str(shared));
	EXPECT_EQ(shared.Container(), sharer.Container());
	// A count of 2 shows that the failed detach did not give up its reference early.
	EXPECT_EQ(2u, shared.Container()->RefCount());
}

TEST(CString, Equality)
{
	const CString	null;
	// There are two empty forms, no container and a container of length 0. They must compare equal
	// to each other and to null or empty text.
	const CString	emptyContainer = CString::FromContainer(CStringContainer::AllocExternal(nullptr, 0, 0));
	const CString	abc("abc");
	const CString	ABC("ABC");
	const CString	abcd("abcd");

	struct SCase { const CString *m_A; const char *m_Text; bool m_IgnoreCase; bool m_Equal; };
	const SCase	texts[] =
	{
		{ &null, "", false, true }, { &null, nullptr, false, true }, { &emptyContainer, nullptr, false, true },
		{ &emptyContainer, "", false, true }, { &null, "a", false, false }, { &abc, nullptr, false, false },
		{ &abc, "abc", false, true }, { &abc, "ABC", false, false }, { &abc, "ABC", true, true }, { &abc, "abcd", true, false },
		{ &abc, "ab", false, false },
	};
	for (const SCase &c : texts)
	{
		EXPECT_EQ(c.m_Equal, c.m_A->Equals(c.m_Text, c.m_IgnoreCase)) << Str(*c.m_A) << " / " << (c.m_Text ? c.m_Text : "(null)");
		EXPECT_EQ(c.m_Equal, c.m_A->Equals(CStringView(c.m_Text), c.m_IgnoreCase)) << Str(*c.m_A) << " / view";
	}

	struct SPair { const CString *m_A; const CString *m_B; bool m_IgnoreCase; bool m_Equal; };
	const SPair	pairs[] =
	{
		{ &null, &null, false, true }, { &null, &emptyContainer, false, true }, { &null, &abc, false, false },
		{ &abc, &ABC, false, false }, { &abc, &ABC, true, true }, { &abc, &abcd, true, false }, { &abc, &abc, false, true },
	};
	for (const SPair &c : pairs)
	{
		EXPECT_EQ(c.m_Equal, c.m_A->Equals(*c.m_B, c.m_IgnoreCase)) << Str(*c.m_A) << " / " << Str(*c.m_B);
		// The operands are swapped to check that equality is symmetric.
		EXPECT_EQ(c.m_Equal, c.m_B->Equals(*c.m_A, c.m_IgnoreCase));
	}
	EXPECT_TRUE(abc == CString("abc"));
	EXPECT_TRUE(abc != abcd);
	// The view covers only three characters, so the trailing "x" must not be compared.
	EXPECT_TRUE(abc == CStringView("abcx", 3));
	EXPECT_FALSE(null == CStringView("a", 1));
	EXPECT_TRUE(null == CStringView());
}

TEST(CString, Ordering)
{
	const CString	null;
	const CString	a("a"), ab("ab"), abc("abc"), B("B"), b("b");
	struct SCase { const CString *m_L; const CString *m_R; bool m_IgnoreCase; bool m_Less; };
	// Case-sensitive order goes by character code, so "B" (66) sorts before "a" (97). Ignoring
	// case, "b" comes after "a", and "b" and "B" are equal, so neither is less.
	const SCase	cases[] =
	{
		{ &null, &a, false, true }, { &a, &null, false, false }, { &null, &null, false, false },
		{ &ab, &abc, false, true }, { &abc, &ab, false, false }, { &a, &a, false, false },
		{ &B, &a, false, true }, { &B, &a, true, false }, { &a, &B, true, true }, { &b, &B, true, false },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(c.m_Less, c.m_L->LessThan(*c.m_R, c.m_IgnoreCase)) << Str(*c.m_L) << " < " << Str(*c.m_R);
	EXPECT_TRUE(ab < abc);
	EXPECT_TRUE(abc > ab);
	EXPECT_TRUE(ab < "abc");
	EXPECT_TRUE(null < "a");
	// Null and "" are both empty, hence equal and not ordered.
	EXPECT_FALSE(null < "");
	EXPECT_TRUE(a > "");
	EXPECT_FALSE(a > "b");
}

TEST(CString, HashingAndHashMapKeys)
{
	const CString	key("particle");
	// The map is searched below with views and plain text against CString keys, which works only
	// if equal text hashes the same in every form.
	EXPECT_EQ(key.Hash(), CStringView("particle").Hash());
	EXPECT_EQ(CRawHasher_Murmur3::Hash("particle", 8, 8), key.Hash());
	EXPECT_NE(key.Hash(), CString("Particle").Hash());

	THashMap<CString, int>	map;
	ASSERT_NE(nullptr, map.Insert(CString("spawn"), 1));
	ASSERT_NE(nullptr, map.Insert(key, 2));
	// The view stops after 8 characters, so the lookup key is "particle" without a terminator
	// behind it.
	const int	*found = map.Find(CStringView("particle-x", 8));
	ASSERT_NE(nullptr, found);
	EXPECT_EQ(2, *found);
	ASSERT_NE(nullptr, map.Find("spawn"));
	EXPECT_EQ(1, *map.Find("spawn"));
	EXPECT_EQ(nullptr, map.Find(CString("missing")));
}

TEST(CString, FormatUsesTheCLocaleAndCutsLongOutput)
{
	EXPECT_EQ("1.50|7|x", Str(CString::Format("%.2f|%d|%s", 1.5, 7, "x")));
	EXPECT_EQ(nullptr, CString::Format("%s", "").Container());

	const std::string	big(4000, 'w');
	// Overlong output is cut rather than refused: 4000 characters come back as 3198.
	EXPECT_EQ(3198u, CString::Format("%s", big.c_str()).Length());

	// The calling thread's locale object is the same afterwards.
	const locale_t	utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(0));
	// Passing a zero locale to uselocale only queries the current one, so a failed newlocale must
	// stop the test here.
	ASSERT_NE(locale_t(0), utf8);
	const locale_t	previous = uselocale(utf8);
	EXPECT_EQ("2.25", Str(CString::Format("%.2f", 2.25)));
	// uselocale returns the locale that was active, which checks that Format put it back and
	// restores the thread's earlier one in the same call. Only then may the object be freed.
	EXPECT_EQ(utf8, uselocale(previous));
	freelocale(utf8);
}

TEST(CString, FormatIgnoresADecimalCommaLocale)
{
	// Locale names and installed locales differ between machines, so the first one that opens is
	// used and the test is skipped if none does.
	const char	*candidates[] = { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR" };
	locale_t	comma = locale_t(0);
	for (const char *name : candidates)
		if ((comma = newlocale(LC_ALL_MASK, name, locale_t(0))) != locale_t(0))
			break;
	if (comma == locale_t(0))
		GTEST_SKIP() << "no locale with a decimal comma on this machine";
	const locale_t	previous = uselocale(comma);
	char	native[16];
	// The C library's own output proves that the comma locale is in effect. Without it, "1.50"
	// below could pass for the wrong reason.
	snprintf(native, sizeof(native), "%.2f", 1.5);
	const std::string	formatted = Str(CString::Format("%.2f", 1.5));
	// Results are collected first and checked after the thread's locale is restored, so the
	// assertions run under the original one.
	const locale_t	after = uselocale(previous);
	freelocale(comma);
	EXPECT_STREQ("1,50", native);
	EXPECT_EQ("1.50", formatted);
	EXPECT_EQ(comma, after);
}

TEST(CString, VFormatHasNoLengthLimit)
{
	const std::string	big(600, 'v');
	const CString	s = QwStringTest::VFormat("<%s>", big.c_str());
	// 600 characters plus the two brackets.
	EXPECT_EQ(602u, s.Length());
	EXPECT_EQ("<" + big + ">", Str(s));
	EXPECT_TRUE(_ZeroPadded(s));
	// VFormat uses the kernel's own engine, which knows %b, whereas Format goes by the C library's
	// dialect.
	EXPECT_EQ("0b11|42", Str(QwStringTest::VFormat("%#b|%d", 3, 42)));
	EXPECT_EQ(nullptr, QwStringTest::VFormat("").Container());
}
