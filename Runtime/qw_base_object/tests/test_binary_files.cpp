// The binary encoding: golden layouts, headers, values and a table of corrupt
// files that must each fail with their message and leak nothing.
#include "hbo_encoding_support.h"
#include "hbo_serializer_binary.h"
#include "hbo_value_ops.h"
#include "kr_kernel.h"
#include "kr_message_stream.h"
#include "containers_failing_alloc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace QwHboTest;
using namespace Flarewisp;

namespace
{
	// The writers build on each other, low byte first: PutU32 of 0x12345678 appends 78 56 34 12.
	// PutStr stores the length in one byte, so it suits strings of up to 255 characters.
	void	PutU8(Bytes &b, u32 v) { b.push_back(u8(v)); }
	void	PutU16(Bytes &b, u32 v) { PutU8(b, v); PutU8(b, v >> 8); }
	void	PutU32(Bytes &b, u32 v) { PutU16(b, v); PutU16(b, v >> 16); }
	void	PutStr(Bytes &b, const char *s) { PutU8(b, u32(strlen(s))); b.insert(b.end(), s, s + strlen(s)); }
	// Copying with memcpy allows unaligned offsets such as 41 or 55. The value is in the host's
	// byte order, which matches the Put functions on a little-endian machine.
	u32		GetU32(const Bytes &b, u32 at) { u32 v; memcpy(&v, b.data() + at, 4); return v; }
	void	SetU32(Bytes &b, u32 at, u32 v) { memcpy(b.data() + at, &v, 4); }
	void	SetU16(Bytes &b, u32 at, u16 v) { memcpy(b.data() + at, &v, 2); }

	// Magic and header as the layout table gives them.
	Bytes	Header(u32 objects, u32 classes, u32 stringTable, u8 generator = 0)
	{
		// The version is split from the top into 3, 5, 6 and 18 bits: three single bytes, then a
		// full word after the generator byte. The header is 28 bytes in all, with the object count
		// at 12, the class count at 16 and the string table offset at 20.
		const u32	v = Kernel::BuildVersion().m_Version;
		Bytes		b = { 0x11, 0x0B, 0x00, 0xCA };
		PutU8(b, v >> 29);
		PutU8(b, (v >> 24) & 31);
		PutU8(b, (v >> 18) & 63);
		PutU8(b, generator);
		PutU32(b, v & 0x3FFFF);
		PutU32(b, objects);
		PutU32(b, classes);
		PutU32(b, stringTable);
		PutU32(b, 0);
		return b;
	}

	// Class "A" with I = 5 and S = "hi": 68 bytes.
	Bytes	GoldenA()
	{
		// Offsets used by the patches in later tests: class name 28, class object count 32, block
		// size 36, flags 40, class index 41, field count 45, first field 47, second field 53,
		// string count 59. The block size leaves out its own four bytes: 1 + 4 + 2 + 6 + 6 = 19,
		// so the block ends at 40 + 19 = 59, where the string table starts.
		Bytes	b = Header(1, 1, 59);
		PutU32(b, 0);				// class name: string 0 ("A")
		PutU32(b, 1);
		PutU32(b, 19);				// block size
		PutU8(b, 0x20);
		PutU32(b, 0);				// class index
		PutU16(b, 2);				// fields
		PutU16(b, 0); PutU32(b, 5);
		PutU16(b, 1); PutU32(b, 1);	// S: string 1
		PutU32(b, 2);				// string table
		PutStr(b, "A");
		PutStr(b, "hi");
		return b;
	}

	// Gives the braced list a common element type, so references to A, B and CAllTypes can be
	// mixed in one call.
	std::vector<PBaseObject>	Objects(std::initializer_list<PBaseObject> list) { return std::vector<PBaseObject>(list); }
}

TEST(BinaryFiles, GoldenLayouts)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// The empty file: magic, header, an empty string table.
	const Bytes	empty = WriteObjects({}, true);
	// With no classes and no objects the string table starts right behind the header, at 28, and
	// its zero count brings the file to 32 bytes.
	Bytes	expectedEmpty = Header(0, 0, 28);
	PutU32(expectedEmpty, 0);
	EXPECT_EQ(empty, expectedEmpty);
	ASSERT_EQ(empty.size(), 32u);
	EXPECT_EQ(GetU32(empty, 20), 28u);
	{
		CReader	reader;
		const SRead	r = reader.Read(empty);
		EXPECT_TRUE(r.m_Ok) << r.m_Messages;
		EXPECT_EQ(r.m_Kind, 2u);
		EXPECT_TRUE(r.m_Objects.empty());
		EXPECT_EQ(r.m_Generator, HBO::CSerializerBinary::kGeneratorEdit);
	}

	TRefPtr<A>	a = New<A>();
	// Only these two fields leave their defaults, so only they are written and the link fields do
	// not appear.
	a->m_I = 5;
	a->m_S = "hi";
	const Bytes	golden = WriteObjects(Objects({ a }), true);
	EXPECT_EQ(golden, GoldenA());
	EXPECT_EQ(golden.size(), 68u);
	// Generator byte 1 only for the baker.
	EXPECT_EQ(WriteObjects(Objects({ a }), true, false, HBO::CSerializerBinary::kGeneratorBake)[7], 1);
	EXPECT_EQ(WriteObjects(Objects({ a }), true, false, HBO::CSerializerBinary::kGeneratorEdit)[7], 0);
	EXPECT_EQ(WriteObjects(Objects({ a }), true, false, 0x12345678)[7], 0);

	CReader	reader;
	const SRead	r = reader.Read(golden);
	ASSERT_TRUE(r.m_Ok) << r.m_Messages;
	ASSERT_EQ(r.m_Objects.size(), 1u);
	const A	*back = static_cast<const A*>(r.m_Objects[0].Get());
	EXPECT_EQ(back->GetHandler(), A::m_Handler);
	EXPECT_EQ(back->m_I, 5);
	EXPECT_STREQ(back->m_S.Str(), "hi");
	// UIDs are not stored in the golden bytes; the reader numbers objects by position, starting at
	// 1.
	EXPECT_EQ(back->UID(), 1u);
	EXPECT_NE(back->Flags() & CBaseObject::Flag_NotHeapOwned, 0);
	EXPECT_EQ(r.m_Version, Kernel::BuildVersion().m_Version);
}

TEST(BinaryFiles, ClassTableOrderLinksAndUIDs)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	TRefPtr<A>	a1 = New<A>(), a2 = New<A>();
	TRefPtr<B>	b = New<B>();
	// The first object links forward to the third, which has not been read yet when this field is
	// met, and the third links back. The null element must keep its place in the array.
	a1->m_L = a2.Get();
	a2->m_Links.PushBack(HBO::TClassLink<A>(a1.Get()));
	a2->m_Links.PushBack(HBO::TClassLink<A>());
	b->m_J = -3;
	const Bytes	bytes = WriteObjects(Objects({ a1, b, a2 }), true);
	// (A, 2), (B, 1): names are the first strings interned.
	EXPECT_EQ(GetU32(bytes, 28), 0u);
	EXPECT_EQ(GetU32(bytes, 32), 2u);
	EXPECT_EQ(GetU32(bytes, 36), 1u);
	EXPECT_EQ(GetU32(bytes, 40), 1u);

	CReader	reader;
	SRead	r = reader.Read(bytes);
	ASSERT_TRUE(r.m_Ok) << r.m_Messages;
	ASSERT_EQ(r.m_Objects.size(), 3u);
	for (u32 i = 0; i < 3; ++i)
		EXPECT_EQ(r.m_Objects[i]->UID(), i + 1);
	A	*r1 = static_cast<A*>(r.m_Objects[0].Get());
	A	*r2 = static_cast<A*>(r.m_Objects[2].Get());
	EXPECT_EQ(r.m_Objects[1]->GetHandler(), B::m_Handler);
	EXPECT_EQ(static_cast<B*>(r.m_Objects[1].Get())->m_J, -3);
	EXPECT_EQ(r1->m_L.Get(), r2);
	ASSERT_EQ(r2->m_Links.Count(), 2u);
	EXPECT_EQ(r2->m_Links[0].Get(), r1);
	EXPECT_EQ(r2->m_Links[1].Get(), nullptr);
	// Objects on the pool are 16-byte aligned.
	for (const PBaseObject &o : r.m_Objects)
		EXPECT_EQ(reinterpret_cast<ureg>(o.Get()) % 16, 0u);
	// The two objects hold each other through their links, in the originals and in the copies.
	// Cutting the links lets the reference counts fall to zero.
	a1->m_L = nullptr;
	a2->m_Links.Clear();
	r1->m_L = nullptr;
	r2->m_Links.Clear();
	r.m_Objects.clear();
}

TEST(BinaryFiles, OldFormatsAndHeaders)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	for (u8 format : { 200, 201, 69, 105, 169 })
	{
		Bytes	b = GoldenA();
		// Byte 3 of the magic carries the format number; current files have 0xCA there, which is
		// 202.
		b[3] = format;
		CConstMemoryStream	stream(b.data(), u32(b.size()));
		// An old file is still claimed with a full score, so the user gets the request to rebake
		// and not a parse error from the text reader.
		EXPECT_EQ(HBO::CSerializerQWBO::Default()->Probe(stream), 1000u) << int(format);
		CReader	reader;
		const SRead	r = reader.Read(b);
		EXPECT_FALSE(r.m_Ok);
		EXPECT_NE(r.m_Messages.find("Binary loader: Please rebake your assets: Trying to load old file"), std::string::npos) << r.m_Messages;
		bool	binary = false;
		// The format is filled in even though ReadHeader fails, so a caller can tell which old
		// format it met.
		u32		f = 0, v = 1, g = 1;
		EXPECT_FALSE(HBO::CSerializerQWBO::Default()->ReadHeader(stream, binary, f, v, g));
		EXPECT_EQ(f, format);
	}
	Bytes	b = GoldenA();
	// One above the current format is not taken for a binary stream at all, unlike the old numbers
	// above.
	b[3] = 203;
	{
		CConstMemoryStream	stream(b.data(), u32(b.size()));
		EXPECT_EQ(HBO::CSerializerBinary::IsBinaryStream(stream), false);
	}
	// A baked file's header.
	TRefPtr<A>	a = New<A>();
	const Bytes	baked = WriteObjects(Objects({ a }), true, false, HBO::CSerializerBinary::kGeneratorBake);
	CConstMemoryStream	stream(baked.data(), u32(baked.size()));
	stream.Seek(0, SeekSet);
	bool	binary = false;
	u32		format = 0, version = 0, generator = 0;
	ASSERT_TRUE(HBO::CSerializerQWBO::Default()->ReadHeader(stream, binary, format, version, generator));
	EXPECT_TRUE(binary);
	EXPECT_EQ(format, 202u);
	// The file stores just the byte 1; the header reader turns it back into the full generator
	// value.
	EXPECT_EQ(generator, 0x454B4142u);
	EXPECT_EQ(version, Kernel::BuildVersion().m_Version);
	// ReadHeader leaves the stream where it found it, and the ReadFileInfo call below starts from
	// that same position.
	EXPECT_EQ(stream.Tell(), 0u);
	HBO::SBinaryFileInfo	info;
	ASSERT_TRUE(HBO::CSerializerBinary::ReadFileInfo(stream, info, HBO::CSerializerBinary::kFileInfo_StringTable));
	EXPECT_EQ(info.m_StringCount, 1u);
	// The object has only defaults, so the table holds just the class name: 4 bytes of count, 1 of
	// length and 1 for "A".
	EXPECT_EQ(info.m_StringTableSize, 6u);
	EXPECT_EQ(info.m_ClassCount, 1u);
	EXPECT_EQ(info.m_ClassTableSize, 8u);
	EXPECT_EQ(stream.Tell(), 0u);
}

TEST(BinaryFiles, FieldValues)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	TRefPtr<CAllTypes>	o = New<CAllTypes>();
	o->m_Unicode = CStringUnicode::FromUTF8("\xC3\xA9");
	// French goes in before English so that the order of insertion differs from the order expected
	// in the file.
	o->m_Localized.Set(CStringLocalized::MakeTag('f', 'r', 'a'), CStringUnicode::FromUTF8("oui"));
	o->m_Localized.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("yes"));
	o->m_Bool3 = CBool3(true, false, true);
	o->m_Int = -7;
	o->m_UInt4 = CUint4(1, 2, 0xFFFFFFFF, 4);
	o->m_Float = -0.0f;
	o->m_Float2 = CFloat2(1.5f, -2.25f);
	o->m_Link = o.Get();
	o->m_AString.PushBack(CString("x"));
	o->m_AString.PushBack(CString());
	o->m_AString.PushBack(CString("x"));
	o->m_AUnicode.PushBack(CStringUnicode::FromUTF8("uni"));
	o->m_ALocalized.Emplace();
	o->m_ALocalized.Last().Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("one"));
	o->m_ABool2.PushBack(CBool2(false, true));
	o->m_AInt3.PushBack(CInt3(1, -2, 3));
	o->m_AFloat4.PushBack(CFloat4(0.5f, 1, 2, 3));
	o->m_ALink.PushBack(HBO::TClassLink<CAllTypes>(o.Get()));
	const Bytes	bytes = WriteObjects(Objects({ o }), true);
	ASSERT_FALSE(bytes.empty());

	// U+00E9 is stored as C3 A9; eng comes before fra whatever the insertion order.
	const std::string	s(bytes.begin(), bytes.end());
	// The explicit length 3 covers the length byte 2 and the two UTF-8 bytes.
	EXPECT_NE(s.find(std::string("\x02\xC3\xA9", 3)), std::string::npos);
	// An entry count of 2 in four bytes, then the first language tag as a little-endian number,
	// which puts its letters in reverse.
	const u8	engFirst[] = { 2, 0, 0, 0, 0x67, 0x6E, 0x65, 0x00 };
	EXPECT_NE(std::search(bytes.begin(), bytes.end(), engFirst, engFirst + 8), bytes.end());

	CReader	reader;
	SRead	r = reader.Read(bytes);
	ASSERT_TRUE(r.m_Ok) << r.m_Messages;
	ASSERT_EQ(r.m_Objects.size(), 1u);
	CAllTypes	*b = static_cast<CAllTypes*>(r.m_Objects[0].Get());
	const u32	count = o->FieldCount();
	for (u32 i = 0; i < count; ++i)
	{
		const u32	type = o->GetFieldDefinition(i)->Type().Word();
		// Each object links to itself, so original and copy hold different pointers by design. The
		// links are checked separately below.
		if ((type & ~HBO::kTypeArrayBit) == HBO::GenericType_Link)
			continue;
		EXPECT_TRUE(HBO::EqualValues(type, o->FieldData(i), b->FieldData(i))) << o->GetFieldDefinition(i)->Name();
	}
	EXPECT_EQ(b->m_Link.Get(), b);
	ASSERT_EQ(b->m_ALink.Count(), 1u);
	EXPECT_EQ(b->m_ALink[0].Get(), b);
	// Needed apart from any numeric comparison, because -0.0 == 0.0 is true and would hide a lost
	// sign.
	EXPECT_TRUE(std::signbit(b->m_Float));
	ASSERT_EQ(b->m_Unicode.Length(), 1u);
	EXPECT_EQ(b->m_Unicode.Data()[0], 0xE9);
	// Equal strings share one entry and one CString; the empty one is null.
	EXPECT_EQ(b->m_AString[0].Container(), b->m_AString[2].Container());
	EXPECT_EQ(b->m_AString[1].Data(), nullptr);
	// An object that links to itself keeps itself alive, so both copies must let go of their own
	// links.
	o->m_Link = nullptr; o->m_ALink.Clear();
	b->m_Link = nullptr; b->m_ALink.Clear();
	r.m_Objects.clear();
}

TEST(BinaryFiles, OmissionsAndStrings)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	TRefPtr<CAllTypes>	o = New<CAllTypes>();
	// All defaults: a record with no fields, table holding only the class name.
	const Bytes	plain = WriteObjects(Objects({ o }), true);
	// The block size is 7: one byte of flags, four of class index and two of a field count that is
	// zero.
	EXPECT_EQ(GetU32(plain, 36), 7u);		// flags, class index, field count 0
	o->m_Float = -0.0f;
	const Bytes	negativeZero = WriteObjects(Objects({ o }), true);
	// Negative zero differs from the default by its sign bit, so it is written: two bytes of field
	// number and four of value.
	EXPECT_EQ(negativeZero.size(), plain.size() + 6);
	o->m_Float = 0.0f;
	// An empty string is FFFFFFFF with no table entry: force it out with write-all.
	o->m_String = "";
	HBO::CSerializerBinary	encoding;
	CBaseObjectFile			file;
	file.Objects().PushBack(o);
	CDynamicMemoryStream	out;
	CMessageStream			messages;
	ASSERT_TRUE(encoding.WriteFile(out, &file, messages, true));
	EXPECT_EQ(encoding.StringCount(), 1u);				// "CAllTypes" only
	const Bytes	all(out.Data(), out.Data() + out.Tell());
	// The offset skips the block size (4), flags (1), class index (4), field count (2) and field
	// number (2) from 36, and arrives at 49.
	EXPECT_EQ(GetU32(all, 36 + 4 + 1 + 4 + 2 + 2), 0xFFFFFFFFu);	// field 0's value
	file.Objects().Clear();

	// A link to an object of another file drops the field, single or array.
	TRefPtr<A>	a = New<A>(), outside = New<A>();
	a->m_I = 1;
	a->m_L = outside.Get();
	a->m_Links.PushBack(HBO::TClassLink<A>(a.Get()));
	// One element inside the file and one outside: the whole array must be dropped, not just the
	// second element.
	a->m_Links.PushBack(HBO::TClassLink<A>(outside.Get()));
	const Bytes	dropped = WriteObjects(Objects({ a }), true);
	// Byte 45 is the low byte of the field count. Both L and Links are gone, and they read back as
	// null and empty.
	EXPECT_EQ(dropped[45], 1);			// only I
	CReader	reader;
	SRead	r = reader.Read(dropped);
	ASSERT_TRUE(r.m_Ok) << r.m_Messages;
	EXPECT_EQ(static_cast<A*>(r.m_Objects[0].Get())->m_L.Get(), nullptr);
	EXPECT_EQ(static_cast<A*>(r.m_Objects[0].Get())->m_Links.Count(), 0u);
	a->m_L = nullptr;
	a->m_Links.Clear();
	r.m_Objects.clear();
}

TEST(BinaryFiles, BoolsAndLimits)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// A bool byte 0x7F reads as 1.
	TRefPtr<CAllTypes>	o = New<CAllTypes>();
	o->m_Bool = true;
	Bytes	b = WriteObjects(Objects({ o }), true);
	// The record's first field number is at 47 and its value at 49. This check stops the patch
	// from hitting another byte if the layout moves.
	ASSERT_EQ(b[47], 3);				// field index of Bool
	b[49] = 0x7F;
	{
		CReader	reader;
		SRead	r = reader.Read(b);
		ASSERT_TRUE(r.m_Ok) << r.m_Messages;
		// The byte is copied out raw because a test of the bool could not tell 1 from 0x7F.
		u8	raw;
		memcpy(&raw, &static_cast<CAllTypes*>(r.m_Objects[0].Get())->m_Bool, 1);
		EXPECT_EQ(raw, 1);
	}
	// Array count 0xFFFFFF fails on the limit; localized counts on theirs.
	o->m_Bool = false;
	o->m_AInt.PushBack(1);
	o->m_Localized.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("e"));
	b = WriteObjects(Objects({ o }), true);
	// 36 + 13 = 49 is the value of the first field, here the localized entry count. Behind it come
	// 4 bytes of count, one 8-byte entry and the 2-byte number of AInt, so the array count is at
	// 49 + 14 = 63.
	const u32	localizedCount = 36 + 13;		// field 2 is the first written
	ASSERT_EQ(b[localizedCount - 2], 2);
	// The rows come in pairs. The first value is refused by the limit itself; the second, one
	// lower, passes the limit and must then fail because the file is too short for that many
	// elements.
	struct { u32 at; u32 value; const char *message; } rows[] =
	{
		{ localizedCount, 17576, "locCount < kMaxLanguageEntries" },
		{ localizedCount, 17575, "localized entries in" },
		{ localizedCount + 4 + 8 + 2, 0xFFFFFF, "arraySize < 0xFFFFFF" },
		{ localizedCount + 4 + 8 + 2, 0xFFFFFE, "array of 16777214 elements" },
	};
	for (const auto &row : rows)
	{
		Bytes	patched = b;
		SetU32(patched, row.at, row.value);
		CReader	reader;
		const SRead	r = reader.Read(patched);
		EXPECT_FALSE(r.m_Ok);
		EXPECT_NE(r.m_Messages.find(row.message), std::string::npos) << r.m_Messages;
	}
}

TEST(BinaryFiles, CorruptFilesFailWithTheirMessage)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	struct SRow
	{
		const char	*name;
		// A plain function pointer is enough, since the lambdas in the table capture nothing.
		void		(*patch)(Bytes &);
		const char	*message;
	};
	// The messages follow from the golden offsets. A block size of 20 puts the end at 60 while the
	// fields end at 59, hence -1. A string table at 66 leaves two bytes for a four-byte count.
	// Turning the second field into the array leaves 68 - 59 = 9 bytes behind its count, and the
	// string table has 68 - 63 = 5 behind its own. In the repeated link row both links name object
	// 1, which exists, so only the repetition can be at fault.
	const SRow	rows[] =
	{
		{ "block size 0", [](Bytes &b) { SetU32(b, 36, 0); }, "Fatal error reading node: file is probably corrupt" },
		{ "block beyond the file", [](Bytes &b) { SetU32(b, 36, 1000); }, "Fatal error reading node" },
		{ "block ends after its fields", [](Bytes &b) { SetU32(b, 36, 20); }, "ends -1 bytes from its block end" },
		{ "class count 0", [](Bytes &b) { SetU32(b, 32, 0); }, "corrupt file: failed reading object type table" },
		{ "class name outside the strings", [](Bytes &b) { SetU32(b, 28, 2); }, "failed reading object type table" },
		{ "unknown class", [](Bytes &b) { b[64] = 'Z'; }, "Unknown base object handler: \"Z\"" },
		{ "flags 0x00 with fields", [](Bytes &b) { b[40] = 0; }, "Old binary format is not supported anymore, cannot continue block read, aborting" },
		{ "class index outside the table", [](Bytes &b) { SetU32(b, 41, 1); }, "Fatal error reading node" },
		{ "field index = field count", [](Bytes &b) { SetU16(b, 53, 4); }, "Failed reading field 4, aborting" },
		{ "string index out of range", [](Bytes &b) { SetU32(b, 55, 2); }, "string index 2 outside the string table" },
		{ "string table out of range", [](Bytes &b) { SetU32(b, 20, 69); }, "string table offset 69 is beyond the end" },
		{ "string table truncated", [](Bytes &b) { SetU32(b, 20, 66); }, "missing string table size" },
		{ "DID n+1", [](Bytes &b) { SetU16(b, 53, 2); SetU32(b, 55, 2); }, "link to object DID=00000002" },
		{ "header count above the class counts", [](Bytes &b) { SetU32(b, 12, 2); }, "object count 2 differs from the object type table's 1" },
		{ "header count below the class counts", [](Bytes &b) { SetU32(b, 32, 2); }, "object count 1 differs" },
		{ "repeated link field", [](Bytes &b) { SetU16(b, 47, 2); SetU32(b, 49, 1); SetU16(b, 53, 2); SetU32(b, 55, 1); }, "field 2 follows field 2" },
		{ "array count 0xFFFFFE", [](Bytes &b) { SetU16(b, 53, 3); SetU32(b, 55, 0xFFFFFE); }, "array of 16777214 elements in 9 bytes" },
		{ "string count 0xFFFFFFFF", [](Bytes &b) { SetU32(b, 59, 0xFFFFFFFF); }, "string table of 4294967295 entries in 5 bytes" },
		{ "truncated string", [](Bytes &b) { b[65] = 0x05; }, "failed reading string 1 of 2" },
		{ "truncated header", [](Bytes &b) { b.resize(20); }, "Failed reading file header (header v3)" },
		{ "huge class count", [](Bytes &b) { SetU32(b, 16, 0x10000000); }, "failed reading object type table" },
	};
	for (const SRow &row : rows)
	{
		// Each row starts from a fresh copy, so patches do not add up.
		Bytes	b = GoldenA();
		row.patch(b);
		// Taken before the reader exists and compared after the inner block has destroyed reader
		// and result, so anything still allocated by a failed read shows up as a difference.
		const u32	footprint = Mem::Stats().m_Footprint;
		{
			CScopedFailingAlloc	noLargeBlock(0, 1u << 20);		// peak allocation under 1 MiB
			CReader	reader;
			const SRead	r = reader.Read(b);
			EXPECT_FALSE(r.m_Ok) << row.name;
			EXPECT_NE(r.m_Messages.find(row.message), std::string::npos) << row.name << ":\n" << r.m_Messages;
			// Zero failures means that no large block was even requested: the huge counts have to
			// be refused before memory is reserved for them.
			EXPECT_EQ(CScopedFailingAlloc::Failures(), 0u) << row.name;
		}
		EXPECT_EQ(Mem::Stats().m_Footprint, footprint) << row.name;
	}
	// The untouched file reads.
	CReader	reader;
	// Shows that the failures above come from the patches and not from the golden bytes.
	EXPECT_TRUE(reader.Read(GoldenA()).m_Ok);
}

TEST(BinaryFiles, ReadsWithTheContext)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	TRefPtr<A>	a1 = New<A>(), a2 = New<A>();
	a1->m_L = a2.Get();
	a2->m_S = "two";
	const Bytes	bytes = WriteObjects(Objects({ a1, a2 }), true);
	// The link is already in the written bytes, so the original can drop its hold on a2 before the
	// file is loaded.
	a1->m_L = nullptr;
	HBO::CContext	*context = HBO::DefaultContext();
	ASSERT_NE(context, nullptr);
	CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
	CMessageStream		messages;
	PBaseObjectFile	file = context->LoadFile(stream, CString("test/context.qwb"), false, &messages);
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(file->ObjectCount(), 2u);
	EXPECT_TRUE(file->LoadedFromBinary());
	// The link must lead to the second object of the loaded file, not to the a2 it was written
	// from.
	EXPECT_EQ(static_cast<A*>(file->Objects()[0].Get())->m_L.Get(), file->Objects()[1].Get());
	EXPECT_STREQ(static_cast<A*>(file->Objects()[1].Get())->m_S.Str(), "two");
	file->Unload();
}
