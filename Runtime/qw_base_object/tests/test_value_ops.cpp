// Value operations by type word: equality, copy, exchange, range checks,
// names, and the refusal of codes above 19.
#include "hbo_test_classes.h"
#include "hbo_value_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	// A type word is a base type code with this bit added for arrays, so Int | kArray stands for
	// an array of s32.
	constexpr u32	kArray = HBO::kTypeArrayBit;

	// The name must be one that CBindings declares, since the definition found is dereferenced
	// directly. The class definition is read on each call, so the caller needs its CClassesScope
	// in place first.
	const HBO::CFieldDefinition	&_Field(const char *name)
	{
		const HBO::CClassDefinition	*def = CBindings::m_ClassDefinition;
		return *def->Field(HBO::FindNameIndex(CStringView(name), def->AllFields()));
	}
}

TEST(ValueOps, EqualityIsBitwiseForNumbers)
{
	// The two zeros differ only in the sign bit. The == operator calls them equal, a comparison of
	// bits does not.
	const float	zero = 0.0f, negZero = -0.0f;
	EXPECT_FALSE(HBO::EqualValues(HBO::GenericType_Float, &zero, &negZero));
	// The opposite case: both NaNs have the same bits and count as equal, although == is false for
	// any NaN.
	const float	nan1 = std::nanf("1"), nan1b = std::nanf("1");
	EXPECT_TRUE(HBO::EqualValues(HBO::GenericType_Float, &nan1, &nan1b));

	HBO::TFieldArray<s32>	a, b;
	a.PushBack(1); a.PushBack(2);
	b.PushBack(1); b.PushBack(2); b.PushBack(3);
	EXPECT_FALSE(HBO::EqualValues(HBO::GenericType_Int | kArray, &a, &b));	// a prefix is not equal
	b.PopBack();
	EXPECT_TRUE(HBO::EqualValues(HBO::GenericType_Int | kArray, &a, &b));
	HBO::TFieldArray<s32>	e1, e2;
	EXPECT_TRUE(HBO::EqualValues(HBO::GenericType_Int | kArray, &e1, &e2));

	// Strings compare by content, and one built from a null pointer equals a default one.
	const CString	s1("abc"), s2("abc"), empty, nullish(static_cast<const char*>(nullptr));
	EXPECT_TRUE(HBO::EqualValues(HBO::GenericType_String, &s1, &s2));
	EXPECT_TRUE(HBO::EqualValues(HBO::GenericType_String, &empty, &nullish));

	// Codes above 19 are refused by every operation.
	for (u32 code : { 20u, 21u, 1000u })
	{
		// Both buffers hold the same zero bytes, so the false from EqualValues means that the code
		// was refused, not that the values differ.
		u8	x[16] = {}, y[16] = {};
		EXPECT_FALSE(HBO::EqualValues(code, x, y));
		EXPECT_FALSE(HBO::AssignValue(code, x, y));
		EXPECT_FALSE(HBO::SwapValues(code, x, y));
		EXPECT_FALSE(HBO::ConstructValue(code, x));
		EXPECT_FALSE(HBO::DestroyValue(code, x));
		// The array bit does not make a refused element code acceptable.
		EXPECT_FALSE(HBO::EqualValues(code | kArray, x, y));
	}
}

TEST(ValueOps, ArrayCopiesAreExactAndAligned)
{
	HBO::TFieldArray<s32>	src, dst;
	for (s32 v : { 4, 5, 6 })
		src.PushBack(v);
	ASSERT_TRUE(HBO::AssignValue(HBO::GenericType_Int | kArray, &dst, &src));
	EXPECT_EQ(dst.Count(), 3u);
	EXPECT_EQ(dst.Capacity(), 3u);								// exactly the source's count
	EXPECT_EQ(reinterpret_cast<ureg>(dst.Data()) % 16, 0u);
	EXPECT_TRUE(HBO::EqualValues(HBO::GenericType_Int | kArray, &dst, &src));

	// Remembered so that the assignment of an empty array below can be seen to keep the same
	// buffer.
	const s32	*storage = dst.Data();
	ASSERT_TRUE(HBO::AssignValue(HBO::GenericType_Int | kArray, &dst, &dst));	// itself: unchanged
	EXPECT_EQ(dst.Count(), 3u);
	const HBO::TFieldArray<s32>	empty;
	ASSERT_TRUE(HBO::AssignValue(HBO::GenericType_Int | kArray, &dst, &empty));
	// The count drops to 0 while the data pointer stays, so emptiness has to be read from Count
	// and not from a null Data.
	EXPECT_EQ(dst.Count(), 0u);
	EXPECT_EQ(dst.Data(), storage);								// storage kept

	// 3 x bool3: exactly 9 bytes, 16-byte aligned.
	HBO::TFieldArray<CBool3>	bools, boolCopy;
	for (int i = 0; i < 3; ++i)
		bools.PushBack(CBool3(true, false, i == 1));
	ASSERT_TRUE(HBO::AssignValue(HBO::GenericType_Bool3 | kArray, &boolCopy, &bools));
	// Three elements of three bytes, packed without padding: only the start of the storage is
	// aligned to 16, not each element.
	EXPECT_EQ(boolCopy.Capacity() * sizeof(CBool3), 9u);
	EXPECT_EQ(reinterpret_cast<ureg>(boolCopy.Data()) % 16, 0u);
	// Only the element at index 1 was given a true z, so this also catches elements copied with a
	// wrong stride.
	EXPECT_TRUE(boolCopy[1].z());

	// Strings share their buffers; a swap exchanges references.
	HBO::TFieldArray<CString>	strings, stringCopy;
	strings.PushBack(CString("one"));
	strings.PushBack(CString("two"));
	ASSERT_TRUE(HBO::AssignValue(HBO::GenericType_String | kArray, &stringCopy, &strings));
	EXPECT_EQ(stringCopy[1].Container(), strings[1].Container());
	CString	a("a"), b("b");
	// Kept as a raw pointer so that it adds no reference of its own. After the swap b must own
	// this very container with a count of 1, which shows that no reference was left behind.
	CStringContainer	*ca = a.Container();
	ASSERT_TRUE(HBO::SwapValues(HBO::GenericType_String, &a, &b));
	EXPECT_EQ(b.Container(), ca);
	EXPECT_EQ(ca->RefCount(), 1u);
}

TEST(ValueOps, CheckValueRanges)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const HBO::CFieldDefinition	&unit = _Field("Unit");
	// Both bounds belong to the range. NaN is neither below nor above a bound and therefore
	// passes.
	struct { float m_V; bool m_Ok; } const	floats[] =
	{
		{ 0.0f, true }, { 1.0f, true }, { std::nanf(""), true }, { -0.5f, false }, { 1.5f, false },
	};
	for (const auto &c : floats)
		EXPECT_EQ(HBO::CheckValue(unit, nullptr, &c.m_V, false), c.m_Ok) << c.m_V;

	// A single component out of range refuses the whole vector: here y is -1, while 0 is accepted.
	const CInt3	refused(1, -1, 1), passed(1, 0, 1);
	EXPECT_FALSE(HBO::CheckValue(_Field("Int3"), nullptr, &refused, false));
	EXPECT_TRUE(HBO::CheckValue(_Field("Int3"), nullptr, &passed, false));
	// 4294967295 has the same bits as the signed value -1. Compared as signed it would lie below
	// 10 and pass.
	const u32	big = 4294967295u, ten = 10u;
	EXPECT_FALSE(HBO::CheckValue(_Field("Max10"), nullptr, &big, false));	// unsigned comparison
	EXPECT_TRUE(HBO::CheckValue(_Field("Max10"), nullptr, &ten, false));

	// A whole array: every element must pass, an empty one passes.
	HBO::TFieldArray<s32>	values;
	const HBO::CFieldDefinition	&positiveArray = _Field("PositiveArray");
	PBaseObject	object = CBindings::m_Handler->CreateObject();
	CBindings	*b = HBO::Cast<CBindings>(object.Get());
	EXPECT_TRUE(HBO::CheckValue(positiveArray, b, &values, true));
	// Only the middle element is out of range, so looking at just the first or the last would miss
	// it.
	for (s32 v : { 3, -1, 5 })
		values.PushBack(v);
	// Read after the check of the empty array, which may itself have reached the callback and
	// raised the counter.
	const u32	accepts = b->m_Accepts;
	EXPECT_FALSE(HBO::CheckValue(positiveArray, b, &values, true));
	EXPECT_EQ(b->m_Accepts, accepts);			// the range refuses before the callback
	values[1] = 0;
	EXPECT_TRUE(HBO::CheckValue(positiveArray, b, &values, true));
	// The callback runs once for the whole array { 3, 0, 5 }, not once per element.
	EXPECT_EQ(b->m_Accepts, accepts + 1);
}

TEST(ValueOps, NamesAreIdentifiers)
{
	// The empty string is a valid name but a null pointer is not, so a caller that needs a real
	// name must test for emptiness itself.
	EXPECT_TRUE(HBO::IsValidName(""));
	EXPECT_FALSE(HBO::IsValidName(nullptr));
	EXPECT_TRUE(HBO::IsValidName("Spawn_Rate2"));
	EXPECT_FALSE(HBO::IsValidName("a b"));
	EXPECT_FALSE(HBO::IsValidName("a.b"));
}

TEST(ValueOps, LocalizedCopiesShareTexts)
{
	CStringLocalized	src, dst;
	// The last letter runs from 'a' to 'e', which gives five different tags and so five entries; a
	// repeated tag would break the count expected below.
	for (u32 i = 0; i < 5; ++i)
		ASSERT_TRUE(src.Set(CStringLocalized::MakeTag('a', 'b', char('a' + i)), CStringUnicode::FromAscii("x")));
	ASSERT_TRUE(HBO::AssignValue(HBO::GenericType_StringLocalized, &dst, &src));
	EXPECT_TRUE(HBO::EqualValues(HBO::GenericType_StringLocalized, &dst, &src));
	// As with arrays, the copy has room for exactly the source's five entries.
	EXPECT_EQ(dst.Capacity(), 5u);
	EXPECT_EQ(dst[4].m_Text.Container(), src[4].m_Text.Container());
}
