// The text encoding: the writer's exact output, the reader's edge rows, the
// literal lexer, round trips through both encodings and the float format.
#include "hbo_encoding_support.h"
#include "hbo_serializer_text.h"
#include "hbo_text_lexer.h"
#include "hbo_value_ops.h"
#include "kr_kernel.h"
#include "kr_number_parse.h"
#include "kr_message_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace QwHboTest;
using namespace Flarewisp;

namespace
{
	// Named values the text form must take care with: "Linear2" comes first
	// and begins with "Linear", and "7up" begins like the number 7.
	class CEnumNames : public HBO::TBaseObjectConstructor<CEnumNames>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CEnumNames);
	public:
		s32						m_Mode = 0;
		s32						m_Digits = 0;
		float					m_Scale = 1.0f;
		HBO::TFieldArray<s32>	m_Modes;
	};
	HBO::CClassDefinition	*CEnumNames::BuildClassDefinition(CEnumNames *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CEnumNames>("CEnumNames");
		if (def == nullptr)
			return nullptr;
		const auto	modes = HBO::FieldProp_EnumValue<s32>("Linear2", 2) | HBO::FieldProp_EnumValue<s32>("Linear", 1) | HBO::FieldProp_EnumValue<s32>("None", 0);
		def->AddField("Mode", p->m_Mode, modes)
			.AddField("Digits", p->m_Digits, HBO::FieldProp_EnumValue<s32>("7up", 5) | HBO::FieldProp_EnumValue<s32>("None", 0))
			.AddField("Scale", p->m_Scale, HBO::FieldProp_EnumValue<float>("Half", 0.5f) | HBO::FieldProp_EnumValue<float>("One", 1.0f))
			.AddField("Modes", p->m_Modes, HBO::FieldProp_EnumValue<HBO::TFieldArray<s32>>("Linear2", 2) | HBO::FieldProp_EnumValue<HBO::TFieldArray<s32>>("Linear", 1));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CEnumNames)

	std::string	VersionLine()
	{
		return std::string("Version = ") + Kernel::FormatVersion(Kernel::BuildVersion().m_Version).Str() + ";\n";
	}

	std::string	Messages(const CMessageStream &m)
	{
		std::string	s;
		for (u32 i = 0; i < m.Count(); ++i)
			s += std::string(m[i].m_Text.Str()) + "\n";
		return s;
	}

	TRefPtr<CAllTypes>	Filled()
	{
		TRefPtr<CAllTypes>	o = New<CAllTypes>();
		o->_SetUID(0x1054F36C);
		o->m_String = "a\tb\"c\\";
		o->m_Unicode = CStringUnicode::FromUTF8("\xC3\xA9t\xC3\xA9");
		o->m_Localized.Set(CStringLocalized::MakeTag('f', 'r', 'a'), CStringUnicode::FromUTF8("oui"));
		o->m_Localized.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("yes"));
		o->m_Bool = true;
		o->m_Bool2 = CBool2(true, false);
		o->m_Bool3 = CBool3(false, true, false);
		o->m_Bool4 = CBool4(true, true, false, true);
		o->m_Int = -12;
		o->m_Int2 = CInt2(1, -2);
		o->m_Int3 = CInt3(3, 4, 5);
		o->m_Int4 = CInt4(6, 7, 8, -9);
		o->m_UInt = 0xFFFFFFFF;
		o->m_UInt2 = CUint2(1, 0x80000000);
		o->m_UInt3 = CUint3(2, 3, 4);
		o->m_UInt4 = CUint4(5, 6, 7, 8);
		o->m_Float = 1.0f;
		o->m_Float2 = CFloat2(0.5f, -2.0f);
		o->m_Float3 = CFloat3(1e-3f, 1e10f, -0.25f);
		o->m_Float4 = CFloat4(0, 1, 2, 3);
		o->m_Link = o.Get();
		o->m_AString.PushBack(CString("x"));
		o->m_AString.PushBack(CString());
		o->m_AUnicode.PushBack(CStringUnicode::FromUTF8("u"));
		o->m_ABool.PushBack(true);
		o->m_ABool2.PushBack(CBool2(false, true));
		o->m_ABool3.PushBack(CBool3(true, true, true));
		o->m_ABool4.PushBack(CBool4(false, false, false, true));
		o->m_AInt.PushBack(1);
		o->m_AInt.PushBack(-1);
		o->m_AInt2.PushBack(CInt2(1, 2));
		o->m_AInt3.PushBack(CInt3(1, 2, 3));
		o->m_AInt4.PushBack(CInt4(1, 2, 3, 4));
		o->m_AUInt.PushBack(7u);
		o->m_AUInt2.PushBack(CUint2(1, 2));
		o->m_AUInt3.PushBack(CUint3(1, 2, 3));
		o->m_AUInt4.PushBack(CUint4(1, 2, 3, 4));
		o->m_AFloat.PushBack(1000.00012f);
		o->m_AFloat2.PushBack(CFloat2(1, 2));
		o->m_AFloat3.PushBack(CFloat3(1, 2, 3));
		o->m_AFloat4.PushBack(CFloat4(1, 2, 3, 4));
		o->m_ALink.PushBack(HBO::TClassLink<CAllTypes>(o.Get()));
		o->m_ALink.PushBack(HBO::TClassLink<CAllTypes>());
		return o;
	}
	void	Unlink(CAllTypes *o) { o->m_Link = nullptr; o->m_ALink.Clear(); }
}

// Every type code, in the writer's exact layout: tabs and line ends raw
// inside quotes, a uint above 2^31 - 1 as its negative, floats "%.7e" except
// where that misses the bits, arrays one element a line.
static const char	kGoldenAllTypes[] =
		"CAllTypes\t$1054F36C\n"
		"{\n"
		"\tString = \"a\tb\\\"c\\\\\";\n"
		"\tUnicode = \"\xC3""\xA9""t\xC3""\xA9""\";\n"
		"\tLocalized = {\n"
		"\t\t\"@eng:yes\",\n"
		"\t\t\"@fra:oui\",\n"
		"\t};\n"
		"\tBool = true;\n"
		"\tBool2 = bool2(true, false);\n"
		"\tBool3 = bool3(false, true, false);\n"
		"\tBool4 = bool4(true, true, false, true);\n"
		"\tInt = -12;\n"
		"\tInt2 = int2(1, -2);\n"
		"\tInt3 = int3(3, 4, 5);\n"
		"\tInt4 = int4(6, 7, 8, -9);\n"
		"\tUInt = -1;\n"
		"\tUInt2 = uint2(1, -2147483648);\n"
		"\tUInt3 = uint3(2, 3, 4);\n"
		"\tUInt4 = uint4(5, 6, 7, 8);\n"
		"\tFloat = 1.0000000e+00;\n"
		"\tFloat2 = float2(5.0000000e-01, -2.0000000e+00);\n"
		"\tFloat3 = float3(1.0000000e-03, 1.0000000e+10, -2.5000000e-01);\n"
		"\tFloat4 = float4(0.0000000e+00, 1.0000000e+00, 2.0000000e+00, 3.0000000e+00);\n"
		"\tLink = \"$1054F36C\";\n"
		"\tAString = {\n"
		"\t\t\"x\",\n"
		"\t\t\"\",\n"
		"\t};\n"
		"\tAUnicode = {\n"
		"\t\t\"u\",\n"
		"\t};\n"
		"\tABool = {\n"
		"\t\ttrue,\n"
		"\t};\n"
		"\tABool2 = {\n"
		"\t\tbool2(false, true),\n"
		"\t};\n"
		"\tABool3 = {\n"
		"\t\tbool3(true, true, true),\n"
		"\t};\n"
		"\tABool4 = {\n"
		"\t\tbool4(false, false, false, true),\n"
		"\t};\n"
		"\tAInt = {\n"
		"\t\t1,\n"
		"\t\t-1,\n"
		"\t};\n"
		"\tAInt2 = {\n"
		"\t\tint2(1, 2),\n"
		"\t};\n"
		"\tAInt3 = {\n"
		"\t\tint3(1, 2, 3),\n"
		"\t};\n"
		"\tAInt4 = {\n"
		"\t\tint4(1, 2, 3, 4),\n"
		"\t};\n"
		"\tAUInt = {\n"
		"\t\t7,\n"
		"\t};\n"
		"\tAUInt2 = {\n"
		"\t\tuint2(1, 2),\n"
		"\t};\n"
		"\tAUInt3 = {\n"
		"\t\tuint3(1, 2, 3),\n"
		"\t};\n"
		"\tAUInt4 = {\n"
		"\t\tuint4(1, 2, 3, 4),\n"
		"\t};\n"
		"\tAFloat = {\n"
		"\t\t1.0000001e+03,\n"
		"\t};\n"
		"\tAFloat2 = {\n"
		"\t\tfloat2(1.0000000e+00, 2.0000000e+00),\n"
		"\t};\n"
		"\tAFloat3 = {\n"
		"\t\tfloat3(1.0000000e+00, 2.0000000e+00, 3.0000000e+00),\n"
		"\t};\n"
		"\tAFloat4 = {\n"
		"\t\tfloat4(1.0000000e+00, 2.0000000e+00, 3.0000000e+00, 4.0000000e+00),\n"
		"\t};\n"
		"\tALink = {\n"
		"\t\t\"$1054F36C\",\n"
		"\t\tnull,\n"
		"\t};\n"
		"}\n";

TEST(TextFiles, WriterGolden)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	TRefPtr<CAllTypes>	o = Filled();
	EXPECT_EQ(WriteText({ o }), VersionLine() + kGoldenAllTypes);
	// Generator lines for the baker and the editor only.
	EXPECT_EQ(WriteText({}, false, HBO::CSerializerText::kTagBake), VersionLine() + "Generator = BAKER;\n");
	EXPECT_EQ(WriteText({}, false, HBO::CSerializerText::kTagEdit), VersionLine() + "Generator = EDITOR;\n");
	EXPECT_EQ(WriteText({}, false, 0x12345678), VersionLine());
	// An all-default object is three lines.
	TRefPtr<CAllTypes>	plain = New<CAllTypes>();
	plain->_SetUID(0xABCDEF01);
	EXPECT_EQ(WriteText({ plain }), VersionLine() + "CAllTypes\t$ABCDEF01\n{\n}\n");
	// Text -> binary -> text is byte-identical.
	CReader	reader;
	SRead	r = reader.Read(WriteText({ o }));
	ASSERT_TRUE(r.m_Ok) << r.m_Messages;
	ASSERT_EQ(r.m_Objects.size(), 1u);
	const Bytes	binary = WriteObjects(r.m_Objects, true);
	SRead	b = reader.Read(binary);
	ASSERT_TRUE(b.m_Ok) << b.m_Messages;
	b.m_Objects[0]->_SetUID(0x1054F36C);
	EXPECT_EQ(WriteText(b.m_Objects), VersionLine() + kGoldenAllTypes);
	for (SRead *read : { &r, &b })
	{
		Unlink(static_cast<CAllTypes*>(read->m_Objects[0].Get()));
		read->m_Objects.clear();
	}
	Unlink(o.Get());
}

TEST(TextFiles, ReaderEdgeRows)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const std::string	v = VersionLine();
	struct SRow
	{
		const char	*text;
		bool		ok;
		u32			objects;
		const char	*message;		// in the messages, or null
		bool		quiet = false;	// no warning nor error said
		bool		noError = false;	// no error said
	};
	const SRow	rows[] =
	{
		{ "", true, 0, nullptr },
		{ "Version = 2.0.0.1;\n \t\n", true, 0, nullptr },
		{ "vErSiOn=2.0.0.1;\nA $00000001 { I = 1; }", true, 1, nullptr },
		{ " Version = 2.0.0.1;\n", false, 0, "Failed reading object UID" },
		{ "Version = 1.0.0.1;\n", false, 0, "Cannot load Flarewisp v1.x files in Flarewisp v2.x" },
		{ "Version = 8.0.0.1;\n", false, 0, "Failed reading object UID" },
		{ "Generator=BAKER;\n", false, 0, "Failed reading object UID" },
		{ "#!/bin/qw \\\ncontinued\nA $00000001 {}", true, 1, "assuming Unix SheBang" },
		{ "\xEF\xBB\xBF" "A $00000001 {}", true, 1, "UTF8 header" },
		{ "\xFF\xFE" "A", false, 0, "UTF16 is not supported" },
		{ "A $00000000 {}", false, 0, "Failed reading object UID" },
		{ "A $0000000G {}", false, 0, "Failed reading object UID" },
		{ "A $0000001 {}", false, 0, "Failed reading object UID" },
		{ "A $000000001 {}", false, 0, "Failed reading object UID" },
		{ "A \"$00000001\" { I = 2; }", true, 1, nullptr },
		{ "A $00000001 { I = 2;", true, 1, nullptr },
		{ "A $00000001 ( }", false, 0, "Unexpected char '(' before node opening '{'" },
		{ "A $00000001 { I = ; }", false, 0, "empty statement" },
		{ "A $00000001 { I = 2", false, 0, "missing ';'" },
		{ "A $00000001 { I 2; }", false, 0, "Expecting '='" },
		{ "A $00000001 { 5 = 2; }", false, 0, "expected: A-Za-z_" },
		{ "A $00000001 { Nope = 2; I = 3; }", true, 1, "Skipping unknown field \"Nope\"" },
		// A value that does not read is said with its file, object and text,
		// the object kept.
		{ "A $00000001 { I = x; S = hi; }", true, 1, "Failed parsing field \"I\"... in \"test/file.qwb\", A $00000001: I = x (the field keeps its default)" },
		{ "A $00000001 { S = hi; I = {\n1 };\n}", true, 1, "Failed parsing field \"I\"... in \"test/file.qwb\", A $00000001: I = {... (the field keeps its default)" },
		// A value whose ';' is missing takes the next statement in as text
		// it would ignore: said as a value that does not read, with its
		// line (the file's, a line-end pair ending one) and what is lost.
		// What follows a value on its own line is ignored, quietly.
		{ "A $00000001 {\n\tI = 1\n\tS = hi;\n}", true, 1,
		  "missing ';' after field \"I\" in \"test/file.qwb\" line 2, A $00000001: I = 1 without ';' before \"S = hi\", which is lost (the field keeps its default)" },
		{ "Version = 2.0.0.1;\nGenerator = BAKER;\n\nA $00000001\n{\n\tS = hi\n\n\tI = 2;\n}\n", true, 1,
		  "missing ';' after field \"S\" in \"test/file.qwb\" line 6, A $00000001: S = hi without ';' before \"I = 2\", which is lost" },
		{ "A $00000001\r\n{\r\n\tI = 1 junk\n\r\tS = hi;\r\n}\r\n", true, 1,
		  "missing ';' after field \"I\" in \"test/file.qwb\" line 3, A $00000001: I = 1 without ';' before \"S = hi\", which is lost" },
		{ "A $00000001 {\n\tLinks = {\n\t\t$00000001,\n\t}\n\tI = 5;\n}", true, 1,
		  "missing ';' after field \"Links\" in \"test/file.qwb\" line 2, A $00000001: Links = {... without ';' before \"I = 5\", which is lost" },
		{ "A $00000001 {\n\tL = $00000001\n\tI = 5;\n}", true, 1,
		  "missing ';' after field \"L\" in \"test/file.qwb\" line 2, A $00000001: L = $00000001 without ';' before \"I = 5\", which is lost" },
		{ "A $00000001 {\n\tI = 3 \t\n\t;\n\tS = \"two\nlines\";\n\tLinks = {\n\t}  \n;\n}", true, 1, nullptr, true },
		{ "A $00000001 { I = 4 junk; S = hi; }", true, 1, nullptr, true },
		// A field the object does not know is skipped, but its value may have
		// taken the next statement in too; braces and strings run on past
		// their line.
		{ "A $00000001 {\n\tNope = 5\n\tI = 2;\n}", true, 1,
		  "missing ';' after field \"Nope\" in \"test/file.qwb\" line 2, A $00000001: Nope = 5 without ';' before \"I = 2\", which is lost" },
		{ "A $00000001 {\n\tNope = {\n\t\t1,\n\t}\n;\n\tNote = \"two\nlines\" \n;\n\tI = 3;\n}", true, 1, "Skipping unknown field \"Note\"", false, true },
		// The last statement of an object without its ';' runs on to the end
		// of the text: the object fails.
		{ "A $00000001 {\n\tI = 1\n}\nA $00000002 {\n\tI = 2;\n}\n", false, 0, "missing ';'" },
		{ "Unknown $00000001 { a = { } ; } A $00000002 {}", true, 1, nullptr },
		{ "Generator = BAKER;\nUnknown $00000001 { } A $00000002 {}", true, 1, "skipping unknown object handler: \"Unknown\"" },
		{ "Generator = BAKER;\nCEditorThing $00000001 { } CRHIThing $00000002 { }", true, 0, nullptr },
		{ "Generator = BAKER;\nUnknown $00000001 { ", false, 0, "Hit EOF prematurely : missing '}'" },
		// A link to an object the file does not hold is left empty, said to
		// the reader's messages with its field and object.
		{ "A $00000001 { L = $00000009; }", true, 1,
		  "Unresolved object UID=00000009: field \"L\" of A $00000001 in \"test/file.qwb\" links no object of the file (the link is left empty)" },
		{ "A $00000001 { L = \"$00000001\"; Links = { $00000001 $00000001, }; }", true, 1, nullptr },
		{ "A $00000001 { Links = { $00000001, $0000000Z }; }", true, 1, "ill-formed UID" },
		// An unterminated UID quote is placed from its object's offset (15)
		// by the length of what follows the quote (8).
		{ "A $00000001 {} A \"$0000000", false, 0, "parse error (c23): unexpected end of file, missing \"" },
		// Offsets count from the first character after the header (the
		// version line, the blanks after it and the generator line).
		{ "Version = 2.0.0.1;\n\nA \"$00000001", false, 0, "parse error (c9): unexpected end of file, missing \"" },
		{ "Version = 2.0.0.1;\nGenerator = BAKER;\nA $00000001 {} A \"$0000000", false, 0, "parse error (c23): unexpected end of file, missing \"" },
	};
	for (const SRow &row : rows)
	{
		CReader		reader;
		const SRead	r = reader.Read(std::string(row.text));
		EXPECT_EQ(r.m_Ok, row.ok) << row.text << "\n" << r.m_Messages;
		EXPECT_EQ(r.m_Objects.size(), row.ok ? row.objects : r.m_Objects.size()) << row.text;
		EXPECT_EQ(r.m_Kind, 1u);
		if (row.message != nullptr)
		{
			EXPECT_NE(r.m_Messages.find(row.message), std::string::npos) << row.text << "\n" << r.m_Messages;
		}
		if (row.quiet)
		{
			EXPECT_FALSE(r.m_HasErrors || r.m_HasWarnings) << row.text << "\n" << r.m_Messages;
		}
		if (row.noError)
		{
			EXPECT_FALSE(r.m_HasErrors) << row.text << "\n" << r.m_Messages;
		}
		for (const PBaseObject &o : r.m_Objects)
		{
			A	*a = static_cast<A*>(o.Get());
			a->m_L = nullptr;
			a->m_Links.Clear();
		}
	}
	// Values the rows above leave.
	CReader	reader;
	SRead	r = reader.Read(std::string("A $00000001 { I = x; S = hi; L = \"$00000001\"; Links = { $00000001 $00000001, }; }"));
	ASSERT_TRUE(r.m_Ok);
	A	*a = static_cast<A*>(r.m_Objects[0].Get());
	EXPECT_EQ(a->m_I, 0);
	EXPECT_STREQ(a->m_S.Str(), "hi");
	EXPECT_EQ(a->m_L.Get(), a);
	ASSERT_EQ(a->m_Links.Count(), 2u);
	EXPECT_EQ(a->m_Links[1].Get(), a);
	a->m_L = nullptr;
	a->m_Links.Clear();
	// The statement that lost its ';' is not read, nor the one it took in;
	// a value with text after it on its line is.
	r = reader.Read(std::string("A $00000001 {\n\tI = 1\n\tS = hi;\n}"));
	ASSERT_TRUE(r.m_Ok);
	EXPECT_TRUE(r.m_HasErrors);
	a = static_cast<A*>(r.m_Objects[0].Get());
	EXPECT_EQ(a->m_I, 0);
	EXPECT_TRUE(a->m_S.Empty()) << a->m_S.Str();
	r = reader.Read(std::string("A $00000001 {\n\tI = 4 junk\n;\n\tS = hi;\n}"));
	ASSERT_TRUE(r.m_Ok);
	EXPECT_FALSE(r.m_HasErrors) << r.m_Messages;
	a = static_cast<A*>(r.m_Objects[0].Get());
	EXPECT_EQ(a->m_I, 4);
	EXPECT_STREQ(a->m_S.Str(), "hi");
	r = reader.Read(std::string("A $00000001 { L = $00000009; Links = { $00000001, $0000000Z }; }"));
	ASSERT_TRUE(r.m_Ok);
	a = static_cast<A*>(r.m_Objects[0].Get());
	EXPECT_EQ(a->m_L.Get(), nullptr);		// unresolved: null
	EXPECT_EQ(a->m_Links.Count(), 0u);		// a bad element empties the array
	a->m_L = nullptr;
	a->m_Links.Clear();
	// Links to an object the file does not hold (one the reader dropped, of
	// an editor's class here, or none) are left empty, an array's element in
	// its place, and the read goes on. In a field whose class copes with a
	// lost entry (A's Links) that is a warning; in any other (A's L) an
	// error, as a value that does not read is: the objects lost what the
	// file says.
	r = reader.Read(std::string("A $00000001 { Links = { $00000002, $00000001 }; } CEditorNote $00000002 { Text = \"x\"; }"));
	ASSERT_TRUE(r.m_Ok);
	EXPECT_FALSE(r.m_HasErrors) << r.m_Messages;
	EXPECT_TRUE(r.m_HasWarnings);
	a = static_cast<A*>(r.m_Objects[0].Get());
	ASSERT_EQ(a->m_Links.Count(), 2u);
	EXPECT_EQ(a->m_Links[0].Get(), nullptr);
	EXPECT_EQ(a->m_Links[1].Get(), a);
	EXPECT_NE(r.m_Messages.find("Unresolved object UID=00000002: field \"Links\" of A $00000001 in \"test/file.qwb\" links no object of the file"), std::string::npos)
		<< r.m_Messages;
	a->m_Links.Clear();
	for (const char *lost : { "A $00000001 { L = $00000002; Links = { $00000001 }; } CEditorNote $00000002 { Text = \"x\"; }", "A $00000001 { L = $00000009; }" })
	{
		r = reader.Read(std::string(lost));
		ASSERT_TRUE(r.m_Ok) << lost;
		EXPECT_TRUE(r.m_HasErrors) << lost;
		a = static_cast<A*>(r.m_Objects[0].Get());
		EXPECT_EQ(a->m_L.Get(), nullptr);
		EXPECT_NE(r.m_Messages.find("Unresolved object UID=0000000"), std::string::npos) << r.m_Messages;
		EXPECT_NE(r.m_Messages.find(": field \"L\" of A $00000001 in \"test/file.qwb\" links no object of the file (the link is left empty)"), std::string::npos)
			<< r.m_Messages;
		a->m_Links.Clear();
	}
	r.m_Objects.clear();
}

// A field the object does not know (one a later version dropped, say) is
// skipped with one warning, whatever line ends its value holds inside its
// parentheses, brackets, braces or strings: the statement ends at its ';'.
// Where that ';' is left out, the next field is lost, and said so.
TEST(TextFiles, UnknownFieldValuesReadToTheirSemicolon)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const struct
	{
		const char	*m_Name;
		const char	*m_Value;		// Nope's value, and what follows it before "I = 2;"
		bool		m_Lost;			// I = 2 was taken in: said, I keeps its default
	}	rows[] =
	{
		{ "one line", "float3(1, 2, 3);", false },
		{ "split inside parentheses", "float3(1,\n\t\t2, 3);", false },
		{ "split inside nested parentheses", "f(g(1,\n\t\t2), 3);", false },
		{ "split inside brackets", "[1,\n\t\t2];", false },
		{ "split inside braces", "{\n\t\t1,\n\t};", false },
		{ "split inside a string", "\"two\nlines\";", false },
		{ "a parenthesis inside a string", "f(\")\",\n\t\t2);", false },
		{ "one line without ';'", "float3(1, 2, 3)", true },
		{ "parentheses without ';'", "float3(1,\n\t\t2, 3)", true },
		{ "brackets without ';'", "[1,\n\t\t2]", true },
		{ "braces without ';'", "{\n\t\t1,\n\t}", true },
		{ "a string without ';'", "\"two\nlines\"", true },
		{ "a parenthesis left open without ';'", "float3(1,", true },
	};
	for (const auto &row : rows)
	{
		SCOPED_TRACE(row.m_Name);
		const std::string	text = std::string("A $00000001 {\n\tNope = ") + row.m_Value + "\n\tI = 2;\n}\n";
		CReader		reader;
		const SRead	r = reader.Read(text);
		ASSERT_TRUE(r.m_Ok) << text << "\n" << r.m_Messages;
		ASSERT_EQ(r.m_Objects.size(), 1u);
		EXPECT_NE(r.m_Messages.find("Skipping unknown field \"Nope\""), std::string::npos) << r.m_Messages;
		EXPECT_EQ(r.m_HasErrors, row.m_Lost) << text << "\n" << r.m_Messages;
		EXPECT_EQ(static_cast<A*>(r.m_Objects[0].Get())->m_I, row.m_Lost ? 0 : 2) << text;
		if (row.m_Lost)
		{
			EXPECT_NE(r.m_Messages.find("missing ';' after field \"Nope\" in \"test/file.qwb\" line 2, A $00000001: Nope = "), std::string::npos) << r.m_Messages;
			EXPECT_NE(r.m_Messages.find("before \"I = 2\", which is lost"), std::string::npos) << r.m_Messages;
		}
	}
}

TEST(TextFiles, HeadersOfShortAndLongStreams)
{
	// The header window is at most 1023 characters: shorter streams are read
	// as far as they go, never past their end, and the position is kept.
	const std::string	header = "Version = 2.0.0.1;\nGenerator = EDITOR;\n";
	const u32			v2001 = Kernel::ParseVersion("2.0.0.1", true);
	const struct
	{
		const char	*m_Name;
		std::string	m_Text;
		bool		m_Ok;
		u32			m_Version;
		u32			m_Tag;
	} rows[] = {
		{ "empty", std::string(), false, 0, 0 },
		{ "one blank", std::string(" "), true, 0, 0 },
		{ "header only", header, true, v2001, HBO::CSerializerText::kTagEdit },
		{ "header and an object", header + "A $00000001 { }\n", true, v2001, HBO::CSerializerText::kTagEdit },
		{ "version cut in its numbers", std::string("Version = 2.0."), true, 0, 0 },
		{ "generator cut before ';'", std::string("Version = 2.0.0.1;\nGenerator = EDIT"), true, v2001, 0 },
		{ "byte-order mark only", std::string("\xEF\xBB\xBF"), true, 0, 0 },
		{ "UTF-16 mark", std::string("\xFF\xFE"), false, 0, 0 },
		{ "long", header + std::string(1100, ' '), true, v2001, HBO::CSerializerText::kTagEdit },
		{ "header past the window", std::string(1100, ' ') + header, true, 0, 0 },
	};
	for (const auto &row : rows)
	{
		// An exact-size heap copy lets the sanitizers see any overread.
		std::vector<char>	bytes(row.m_Text.begin(), row.m_Text.end());
		CConstMemoryStream	stream(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
		HBO::CSerializerText	text;
		bool	binary = true;
		u32		format = 1, version = 1, tag = 1;
		EXPECT_EQ(text.ReadHeader(stream, binary, format, version, tag), row.m_Ok) << row.m_Name;
		EXPECT_EQ(stream.Tell(), 0u) << row.m_Name;
		if (!row.m_Ok)
			continue;
		EXPECT_FALSE(binary) << row.m_Name;
		EXPECT_EQ(version, row.m_Version) << row.m_Name;
		EXPECT_EQ(tag, row.m_Tag) << row.m_Name;
	}
}

TEST(TextFiles, ValueSyntax)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	struct SRow
	{
		const char	*field;
		const char	*value;
		bool		ok;
		const char	*written;		// the value's text written back, or null
	};
	const SRow	rows[] =
	{
		{ "Float3", "float3(1, 2)", false, nullptr },
		{ "Float3", "float3(1, 2, 3, 4)", false, nullptr },
		{ "Float3", "float3 (1, 2, 3)", false, nullptr },
		{ "Float3", "float3( 1 , 2 ,3 )", true, "float3(1.0000000e+00, 2.0000000e+00, 3.0000000e+00)" },
		{ "Bool2", "bool2( true, false)", false, nullptr },
		{ "Bool2", "bool2(true , false)", true, "bool2(true, false)" },
		{ "Bool2", "bool2(true, 1))", true, "bool2(true, true)" },
		{ "Bool2", "bool2(true, 1)", false, nullptr },
		{ "Bool", "1)", true, "true" },
		{ "Bool", "TRUE", true, "true" },
		{ "UInt2", "uint2(-1, 2)", true, "uint2(-1, 2)" },
		{ "Int", "0x10", true, "16" },
		{ "Int", "0b101", true, "5" },
		{ "Float", "inf", true, "inf" },
		{ "String", "bare word", true, "\"bare\"" },
		{ "String", "\"q\\\"t\"", true, "\"q\\\"t\"" },
		{ "AInt", "{ 1 2, 3, }", true, "{\n\t1,\n\t2,\n\t3,\n}" },
		{ "AInt", "{ }", true, "{\n}" },
		{ "AInt", "{}", true, "{\n}" },
		{ "AInt", "{ 1,, 2 }", false, nullptr },
		{ "AString", "{ \"a\",, \"b\" }", true, "{\n\t\"a\",\n\t\",\",\n\t\"b\",\n}" },
		{ "Localized", "{ \"@ENG:hi\", \"@fra:salut\" }", true, "{\n\t\"@eng:hi\",\n\t\"@fra:salut\",\n}" },
		{ "Localized", "\"plain\"", true, "{\n\t\"@eng:plain\",\n}" },
		{ "ALocalized", "{ }", true, "{\n}" },
		{ "ALocalized", "{ { \"@ENG:a\", \"@fra:b\" }, \"plain\" {} }", true, "{\n\t{\n\t\t\"@eng:a\",\n\t\t\"@fra:b\",\n\t},\n\t{\n\t\t\"@eng:plain\",\n\t},\n\t{\n\t},\n}" },
		{ "ALocalized", "{ { \"@eng:a\" }, { \"eng:b\" } }", false, nullptr },
		{ "ALocalized", "{ 5 }", false, nullptr },
		{ "String", "\"a\\x00b\\x7f\\x4\\xg1\\x\"", true, "\"a\\x00b\\x7Fx4xg1x\"" },
	};
	for (const SRow &row : rows)
	{
		TRefPtr<CAllTypes>	o = New<CAllTypes>();
		const u32	index = o->FindFieldIndex(row.field);
		ASSERT_NE(index, kInvalidIndex) << row.field;
		CMessageStream	messages;
		// The value text is followed by its ';' as in a file.
		const std::string	text = std::string(row.value) + ";";
		EXPECT_EQ(HBO::CSerializerText::ParseFieldValue(o.Get(), index, text.data(), u32(strlen(row.value)), messages), row.ok) << row.field << " = " << row.value << "\n" << Messages(messages);
		if (row.written == nullptr)
			continue;
		HBO::CSerializerText	writer;
		CDynamicMemoryStream	out;
		ASSERT_TRUE(writer.WriteFieldValueText(o.Get(), index, out, &messages));
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Tell()), row.written) << row.field << " = " << row.value;
	}
	// Enumerations: names, prefixes, listed values, and (with a warning) a
	// number no entry has, kept as the binary encoding keeps it; anything else
	// refused.
	TRefPtr<CBindings>	b = New<CBindings>();
	const u32	endian = b->FindFieldIndex("Endian");
	struct { const char *value; bool ok; s32 result; const char *message; } enums[] =
	{
		{ "BigEndian", true, 1, nullptr }, { "Little", true, 0, nullptr }, { "1", true, 1, nullptr }, { "7", true, 7, "\"7\"" }, { "-3", true, -3, "\"-3\"" },
		// A word that is neither a name nor a number is quoted whole.
		{ "Middle", false, 0, "\"Middle\"" }, { "Mid dle", false, 0, "\"Mid\"" }, { "(1)", false, 0, "\"(1)\"" },
	};
	for (const auto &e : enums)
	{
		b->m_Endian = Endian_Little;
		CMessageStream	messages;
		const std::string	text = std::string(e.value) + ";";
		EXPECT_EQ(HBO::CSerializerText::ParseFieldValue(b.Get(), endian, text.data(), u32(strlen(e.value)), messages), e.ok) << e.value;
		EXPECT_EQ(s32(b->m_Endian), e.result) << e.value;
		const std::string	expected = std::string("Text loader: Unexpected enum value: ") + (e.message != nullptr ? e.message : "");
		EXPECT_EQ(Messages(messages).find(expected) != std::string::npos, e.message != nullptr) << e.value << "\n" << Messages(messages);
		EXPECT_EQ(Messages(messages).find("Unexpected enum value") != std::string::npos, e.message != nullptr) << e.value;
	}
	b->m_Endian = Endian_Big;
	HBO::CSerializerText	writer;
	CDynamicMemoryStream	out;
	CMessageStream			messages;
	ASSERT_TRUE(writer.WriteFieldValueText(b.Get(), endian, out, &messages));
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Tell()), "BigEndian");
	// NaN is written as zero with a warning.
	char	buffer[64];
	EXPECT_EQ(std::string(buffer, HBO::FormatFloatForText(std::nanf(""), buffer, sizeof(buffer), &messages)), "0.0000000e+00");
	EXPECT_NE(Messages(messages).find("Cannot serialize NaN value"), std::string::npos);
}

TEST(TextFiles, LexerRows)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	CMessageStream	m;
	CStringView		token;
	EXPECT_EQ(HBO::ReadTextToken("\"", 1, 0, token, m), 1u);
	EXPECT_EQ(token.Length(), 0u);
	EXPECT_NE(Messages(m).find("parse error (c0): unexpected end of file, missing \""), std::string::npos) << Messages(m);
	// Offsets add the base position: the content's length past it.
	m.Clear();
	EXPECT_EQ(HBO::ReadTextToken("\"abc;", 4, 100, token, m), 4u);
	EXPECT_NE(Messages(m).find("syntax error (c103): invalid character: ';', missing \""), std::string::npos) << Messages(m);
	EXPECT_EQ(HBO::ReadTextToken("(abc", 4, 0, token, m), 0u);
	// A final backslash never takes a character past the text.
	const char	backslash[] = { '"', 'a', '\\', 'X' };
	EXPECT_EQ(HBO::ReadTextToken(backslash, 3, 0, token, m), 3u);
	EXPECT_EQ(token.Length(), 2u);
	u32	uid = 7;
	EXPECT_EQ(HBO::ParseTextLink("nullify", 7, 0, uid, m), 4u);
	EXPECT_EQ(uid, 7u);
	m.Clear();
	EXPECT_EQ(HBO::ParseTextLink("$;", 2, 0, uid, m), 0u);
	EXPECT_NE(Messages(m).find("syntax error (c1): invalid character for a block link: ';'"), std::string::npos) << Messages(m);
	m.Clear();
	EXPECT_EQ(HBO::ParseTextLink("$;", 2, 40, uid, m), 0u);
	EXPECT_NE(Messages(m).find("syntax error (c41): invalid character for a block link: ';'"), std::string::npos) << Messages(m);
	m.Clear();
	EXPECT_EQ(HBO::ParseTextLink("\"$0000000A", 10, 0, uid, m), 0u);
	EXPECT_NE(Messages(m).find("mismatching quote"), std::string::npos);
	EXPECT_EQ(HBO::ParseTextLink("$FFFFFFFF", 9, 0, uid, m), 0u);
	EXPECT_EQ(HBO::ParseTextLink("$123456789", 10, 0, uid, m), 10u);
	EXPECT_EQ(uid, 0x23456789u);
	m.Clear();
	const std::string	longVector = "float2(" + std::string(80, '1') + "x)";
	float	f[2] = { 1, 1 };
	EXPECT_EQ(HBO::ParseTextFloatVector(longVector.data(), u32(longVector.size()), f, 2, "float2(", 7, m), 0u);
	EXPECT_NE(Messages(m).find("\"" + longVector.substr(0, 64) + "\""), std::string::npos) << Messages(m);
	EXPECT_EQ(f[0], 0.0f);
	m.Clear();
	const char	e9[] = "\xE9";
	HBO::TextSyntaxWarning(e9, 0, nullptr, nullptr, m);
	EXPECT_NE(Messages(m).find("(ASCII -23)"), std::string::npos);
}

TEST(TextFiles, SetFieldFromText)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// Assignment goes through the object's context: the object lives in a file.
	PBaseObjectFile	file = NewFile(HBO::DefaultContext(), "test/set.qwfx");
	ASSERT_NE(file, nullptr);
	TRefPtr<A>		a = New<A>();
	ASSERT_TRUE(HBO::CInternals::LinkNewObject(file.Get(), a.Get(), 1));
	CMessageStream	m;
	const char		text[] = "  42";
	CConstMemoryStream	stream(text, 4);
	ASSERT_TRUE(HBO::CSerializerText::SetFieldFromText(a.Get(), 0, stream, m)) << Messages(m);
	EXPECT_EQ(a->m_I, 42);
	// The text ends in a backslash: the copy is terminated, nothing is read past it.
	const char	quoted[] = { '"', 'x', '\\' };
	CConstMemoryStream	q(quoted, 3);
	ASSERT_TRUE(HBO::CSerializerText::SetFieldFromText(a.Get(), 1, q, m));
	EXPECT_STREQ(a->m_S.Str(), "x");			// the unescape drops a final backslash
	ASSERT_TRUE(a->SetFieldFromText(0, "0x10"));
	EXPECT_EQ(a->m_I, 16);
	CConstMemoryStream	bad("nope", 4);
	EXPECT_FALSE(HBO::CSerializerText::SetFieldFromText(a.Get(), 0, bad, m));
	EXPECT_EQ(a->m_I, 16);
	// Links resolve against the object's file.
	CConstMemoryStream	link("$00000001", 9);
	ASSERT_TRUE(HBO::CSerializerText::SetFieldFromText(a.Get(), 2, link, m));
	EXPECT_EQ(a->m_L.Get(), a.Get());
	CConstMemoryStream	nothing("\"$00000002\"", 11);
	EXPECT_TRUE(HBO::CSerializerText::SetFieldFromText(a.Get(), 2, nothing, m));	// unresolved: null
	EXPECT_EQ(a->m_L.Get(), nullptr);
	TRefPtr<A>	loose = New<A>();
	CConstMemoryStream	noFile("$00000001", 9);
	EXPECT_FALSE(HBO::CSerializerText::SetFieldFromText(loose.Get(), 2, noFile, m));
	file->Unload();
}

TEST(TextFiles, RandomFloatsRoundTripBitExactly)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	std::mt19937	rng(77);
	char			buffer[64];
	u32				failures = 0;
	u32				nineDigits = 0;
	auto	check = [&](u32 bits)
	{
		float	value;
		memcpy(&value, &bits, 4);
		if (!std::isfinite(value))
			return;
		const u32	n = HBO::FormatFloatForText(value, buffer, sizeof(buffer), nullptr);
		nineDigits += n > 0 && (strchr(buffer, 'e') - buffer) > 9 ? 1 : 0;
		float	back = 0;
		const char	*end = Strings::ParseFloat(&back, buffer, buffer + n);
		if (end != buffer + n || memcmp(&back, &value, 4) != 0)
			++failures;
	};
	for (u32 i = 0; i < 1000000; ++i)
		check(u32(rng()));
	check(0x447A0001);
	EXPECT_EQ(failures, 0u);
	EXPECT_GT(nineDigits, 0u);
	const u32	bits = 0x447A0001;
	float		value;
	memcpy(&value, &bits, 4);
	HBO::FormatFloatForText(value, buffer, sizeof(buffer), nullptr);
	EXPECT_STREQ(buffer, "1.00000006e+03");
	HBO::FormatFloatForText(1.0f, buffer, sizeof(buffer), nullptr);
	EXPECT_STREQ(buffer, "1.0000000e+00");
}

namespace
{
	u32		FloatBits(float f) { u32 b; memcpy(&b, &f, 4); return b; }
	float	BitsFloat(u32 b) { float f; memcpy(&f, &b, 4); return f; }

	// std::from_chars and strtof: two readers that round correctly.
	bool	ReadsBackEverywhere(const char *text, u32 length, u32 bits)
	{
		float	a = 0.0f;
		const std::from_chars_result	r = std::from_chars(text, text + length, a);
		const float	b = strtof(std::string(text, length).c_str(), nullptr);
		float		c = 0.0f;
		const char	*end = Strings::ParseFloat(&c, text, text + length);
		return r.ec == std::errc() && r.ptr == text + length && end == text + length &&
			FloatBits(a) == bits && FloatBits(b) == bits && FloatBits(c) == bits;
	}
}

// The float text means the same float to every correct reader: the published
// values that "%.7e" rounds to a neighbour take nine digits, the value that
// took nine digits needlessly keeps the short form, and over a sweep of bit
// patterns the short form is chosen exactly when it reads back.
TEST(TextFiles, FloatTextReadsTheSameEverywhere)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	char	buffer[64];
	const struct { u32 bits; const char *text; } cases[] =
	{
		{ 0x414B02E9, nullptr },
		{ 0x376D95D3, nullptr },
		{ 0xF4FF1DAE, nullptr },
		{ 0xC64DF894, nullptr },
		{ 0x80000000, "-0.0000000e+00" },
		{ 0x00000001, nullptr },
		{ 0x7F7FFFFF, "3.4028235e+38" },
	};
	for (const auto &c : cases)
	{
		const u32	n = HBO::FormatFloatForText(BitsFloat(c.bits), buffer, sizeof(buffer), nullptr);
		EXPECT_TRUE(ReadsBackEverywhere(buffer, n, c.bits)) << std::hex << c.bits << " as " << buffer;
		if (c.text != nullptr)
		{
			EXPECT_STREQ(buffer, c.text);
		}
	}
	HBO::FormatFloatForText(BitsFloat(0x414B02E9), buffer, sizeof(buffer), nullptr);
	EXPECT_STREQ(buffer, "1.26882105e+01");
	HBO::FormatFloatForText(BitsFloat(0xC64DF894), buffer, sizeof(buffer), nullptr);
	EXPECT_EQ(strlen(buffer), 14u) << buffer;	// "-1.3182145e+04": seven digits after the point

	std::mt19937	rng(5502);
	u32				failures = 0;
	for (u32 i = 0; i < 100000; ++i)
	{
		const u32	bits = u32(rng());
		const float	value = BitsFloat(bits);
		if (!std::isfinite(value))
			continue;
		const u32	n = HBO::FormatFloatForText(value, buffer, sizeof(buffer), nullptr);
		char		shortText[32];
		const std::to_chars_result	s = std::to_chars(shortText, shortText + sizeof(shortText), double(value), std::chars_format::scientific, 7);
		float		shortBack = 0.0f;
		std::from_chars(shortText, s.ptr, shortBack);
		const bool	shortReadsBack = FloatBits(shortBack) == bits;
		const bool	writtenShort = n == u32(s.ptr - shortText) && memcmp(buffer, shortText, n) == 0;
		if (!ReadsBackEverywhere(buffer, n, bits) || writtenShort != shortReadsBack)
		{
			if (++failures < 10)
				ADD_FAILURE() << std::hex << bits << " written " << buffer;
		}
	}
	EXPECT_EQ(failures, 0u);
}

// -0.0 over a 0.0 default is a different value (the binary encoding and the
// object model keep it): the text writer writes it, and it reads back negative.
TEST(TextFiles, NegativeZeroIsWritten)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	TRefPtr<CAllTypes>	o = New<CAllTypes>();
	o->_SetUID(0x10);
	o->m_Float = -0.0f;
	o->m_Float3 = CFloat3(0.0f, -0.0f, 0.0f);
	o->m_AFloat.PushBack(-0.0f);
	const std::string	text = WriteText({ o });
	EXPECT_NE(text.find("\tFloat = -0.0000000e+00;\n"), std::string::npos) << text;
	EXPECT_NE(text.find("\tFloat3 = float3(0.0000000e+00, -0.0000000e+00, 0.0000000e+00);\n"), std::string::npos) << text;
	CReader	reader;
	SRead	r = reader.Read(text);
	ASSERT_TRUE(r.m_Ok) << r.m_Messages;
	ASSERT_EQ(r.m_Objects.size(), 1u);
	const CAllTypes	*b = static_cast<const CAllTypes*>(r.m_Objects[0].Get());
	EXPECT_EQ(FloatBits(b->m_Float), 0x80000000u);
	EXPECT_EQ(FloatBits(b->m_Float3.y()), 0x80000000u);
	ASSERT_EQ(b->m_AFloat.Count(), 1u);
	EXPECT_EQ(FloatBits(b->m_AFloat[0]), 0x80000000u);
	// +0.0 equals the default bit for bit and is still left out.
	TRefPtr<CAllTypes>	plain = New<CAllTypes>();
	plain->_SetUID(0x11);
	plain->m_Float = 0.0f;
	EXPECT_EQ(WriteText({ plain }).find("Float"), std::string::npos);
}

namespace
{
	// Every field but links equal (links are checked by the callers).
	void	ExpectSameFields(const CBaseObject *a, const CBaseObject *b)
	{
		for (u32 i = 0; i < a->FieldCount(); ++i)
		{
			const u32	type = a->GetFieldDefinition(i)->Type().Word();
			if ((type & ~HBO::kTypeArrayBit) == HBO::GenericType_Link)
				continue;
			EXPECT_TRUE(HBO::EqualValues(type, a->FieldData(i), b->FieldData(i))) << a->GetFieldDefinition(i)->Name();
		}
	}
}

// Arrays of localized strings go through the text encoding element by element
// in the single value's syntax; a tag the reader would change (upper case, a
// quote, a control character, bits above 24) cannot be written, and the save
// says so instead of dropping the field silently.
TEST(TextFiles, LocalizedArraysRoundTrip)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	TRefPtr<CAllTypes>	o = New<CAllTypes>();
	o->_SetUID(0x20);
	o->m_ALocalized.Emplace();
	o->m_ALocalized.Last().Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("one"));
	o->m_ALocalized.Last().Set(CStringLocalized::MakeTag('f', 'r', 'a'), CStringUnicode::FromUTF8("un \"1\""));
	o->m_ALocalized.Emplace();
	o->m_ALocalized.Emplace();
	o->m_ALocalized.Last().Set(CStringLocalized::MakeTag('d', 'e', 'u'), CStringUnicode::FromUTF8("zw\xC3\xB6lf"));
	const std::string	text = WriteText({ o });
	EXPECT_NE(text.find("\tALocalized = {\n\t\t{\n\t\t\t\"@eng:one\",\n\t\t\t\"@fra:un \\\"1\\\"\",\n\t\t},\n\t\t{\n\t\t},\n\t\t{\n\t\t\t\"@deu:zw\xC3\xB6lf\",\n\t\t},\n\t};\n"), std::string::npos) << text;
	CReader	reader;
	for (const Bytes &bytes : { Bytes(text.begin(), text.end()), WriteObjects({ o }, true) })
	{
		SRead	r = reader.Read(bytes);
		ASSERT_TRUE(r.m_Ok) << r.m_Messages;
		ASSERT_EQ(r.m_Objects.size(), 1u);
		ExpectSameFields(o.Get(), r.m_Objects[0].Get());
		r.m_Objects[0]->_SetUID(0x20);
		EXPECT_EQ(WriteText(r.m_Objects), text);
	}
	reader.Release();

	for (const u32 tag : { CStringLocalized::MakeTag('E', 'n', 'g'), CStringLocalized::MakeTag('e', '"', 'g'), CStringLocalized::MakeTag('e', '\0', 'g'), 0x01656E67u })
	{
		TRefPtr<CAllTypes>	bad = New<CAllTypes>();
		bad->_SetUID(0x21);
		bad->m_Int = 3;
		bad->m_ALocalized.Emplace();
		bad->m_ALocalized.Last().Set(tag, CStringUnicode::FromUTF8("x"));
		bad->m_Localized.Set(tag, CStringUnicode::FromUTF8("y"));
		std::string	messages;
		const Bytes	written = WriteObjects({ bad }, false, false, 0, &messages);
		const std::string	t(written.begin(), written.end());
		EXPECT_EQ(t.find("Localized"), std::string::npos) << std::hex << tag << "\n" << t;
		EXPECT_NE(t.find("\tInt = 3;\n"), std::string::npos) << t;
		EXPECT_NE(messages.find("Cannot serialize localized string \"ALocalized\""), std::string::npos) << messages;
		EXPECT_NE(messages.find("Cannot serialize localized string \"Localized\""), std::string::npos) << messages;
	}
}

// Whatever loads can be saved and read back in both encodings, NUL and every
// other control character included: the reproduction is a binary file whose
// UTF-16 string is stored as the bytes 75 6E 00.
TEST(TextFiles, ControlCharactersRoundTrip)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	TRefPtr<CAllTypes>	o = New<CAllTypes>();
	o->_SetUID(0x30);
	o->m_Unicode = CStringUnicode::FromUTF8("un\0", 3);
	ASSERT_EQ(o->m_Unicode.Length(), 3u);
	const Bytes	binary = WriteObjects({ o }, true);
	const u8	stored[] = { 0x03, 0x75, 0x6E, 0x00 };
	ASSERT_NE(std::search(binary.begin(), binary.end(), stored, stored + 4), binary.end());

	std::string	all;
	for (u32 c = 0; c < 256; ++c)
		all += char(c);
	TRefPtr<CAllTypes>	every = New<CAllTypes>();
	every->_SetUID(0x31);
	every->m_String = CString::FromBuffer(all.data(), u32(all.size()));
	every->m_AString.PushBack(CString::FromBuffer("\0\x01\x1F\x7F\\\"", 6));
	const u16	units[] = { 0, 1, 9, 10, 13, 27, 0x7F, 0x80, 0x20AC };
	every->m_Unicode = CStringUnicode::FromUTF16(units, 9);
	every->m_Localized.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF16(units, 9));
	every->m_ALocalized.Emplace();
	every->m_ALocalized.Last().Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF16(units, 3));
	ASSERT_EQ(every->m_String.Length(), 256u);
	ASSERT_EQ(every->m_Unicode.Length(), 9u);

	CReader	reader;
	SRead	fromBinary = reader.Read(binary);
	ASSERT_TRUE(fromBinary.m_Ok) << fromBinary.m_Messages;
	for (const PBaseObject &source : { fromBinary.m_Objects[0], PBaseObject(every.Get()) })
	{
		const std::string	text = WriteText({ source });
		EXPECT_EQ(text.find('\0'), std::string::npos);
		SRead	t = reader.Read(text);
		ASSERT_TRUE(t.m_Ok) << t.m_Messages << text;
		ASSERT_EQ(t.m_Objects.size(), 1u);
		ExpectSameFields(source.Get(), t.m_Objects[0].Get());
		SRead	b = reader.Read(WriteObjects(t.m_Objects, true));
		ASSERT_TRUE(b.m_Ok) << b.m_Messages;
		ExpectSameFields(source.Get(), b.m_Objects[0].Get());
		b.m_Objects[0]->_SetUID(source->UID());
		EXPECT_EQ(WriteText(b.m_Objects), text);
	}
	// Tabs and line ends stay raw, as text files have always had them.
	TRefPtr<CAllTypes>	lines = New<CAllTypes>();
	lines->m_String = "a\tb\nc\rd\x01";
	HBO::CSerializerText	writer;
	CDynamicMemoryStream	out;
	ASSERT_TRUE(writer.WriteFieldValueText(lines.Get(), lines->FindFieldIndex("String"), out, nullptr));
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Tell()), "\"a\tb\nc\rd\\x01\"");
}

// A value that has no name (a damaged or newer file's) goes through binary,
// text and binary again keeping its number; where the text form cannot carry
// a value the save says so.
TEST(TextFiles, UnnamedEnumerationValuesKeepTheirNumber)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	ASSERT_TRUE(CEnumNames::RegisterHandler());
	TRefPtr<CBindings>	b = New<CBindings>();
	b->_SetUID(0x30);
	b->m_Endian = EEndian(99);
	b->m_ExplicitEnum = EEndian(-3);
	TRefPtr<CEnumNames>	n = New<CEnumNames>();
	n->_SetUID(0x31);
	n->m_Mode = 1;				// "Linear" would read back as "Linear2"
	n->m_Scale = 0.25f;
	n->m_Modes.PushBack(1);
	n->m_Modes.PushBack(99);
	n->m_Modes.PushBack(2);
	auto	expectKept = [&](const std::vector<PBaseObject> &objects, const char *stage)
	{
		ASSERT_EQ(objects.size(), 2u) << stage;
		const CBindings		*rb = static_cast<const CBindings*>(objects[0].Get());
		const CEnumNames	*rn = static_cast<const CEnumNames*>(objects[1].Get());
		EXPECT_EQ(s32(rb->m_Endian), 99) << stage;
		EXPECT_EQ(s32(rb->m_ExplicitEnum), -3) << stage;
		EXPECT_EQ(rn->m_Mode, 1) << stage;
		EXPECT_EQ(rn->m_Scale, 0.25f) << stage;
		ASSERT_EQ(rn->m_Modes.Count(), 3u) << stage;
		EXPECT_EQ(rn->m_Modes[0], 1) << stage;
		EXPECT_EQ(rn->m_Modes[1], 99) << stage;
		EXPECT_EQ(rn->m_Modes[2], 2) << stage;
	};
	CReader	reader;
	std::string	saveMessages;
	{
		// The reads hold their objects until the reader releases its pools.
		const SRead	fromBinary = reader.Read(WriteObjects({ b, n }, true));
		ASSERT_TRUE(fromBinary.m_Ok) << fromBinary.m_Messages;
		expectKept(fromBinary.m_Objects, "binary");
		const Bytes	textBytes = WriteObjects(fromBinary.m_Objects, false, false, 0, &saveMessages);
		const std::string	text(textBytes.begin(), textBytes.end());
		EXPECT_EQ(saveMessages.find("Cannot serialize"), std::string::npos) << saveMessages;
		EXPECT_NE(text.find("\tEndian = 99;\n"), std::string::npos) << text;
		EXPECT_NE(text.find("\tMode = 1;\n"), std::string::npos) << text;
		EXPECT_NE(text.find("\tModes = {\n\t\t1,\n\t\t99,\n\t\tLinear2,\n\t};\n"), std::string::npos) << text;
		const SRead	fromText = reader.Read(textBytes);
		ASSERT_TRUE(fromText.m_Ok) << fromText.m_Messages;
		EXPECT_NE(fromText.m_Messages.find("Unexpected enum value: \"99\""), std::string::npos) << fromText.m_Messages;
		expectKept(fromText.m_Objects, "text");
		const SRead	again = reader.Read(WriteObjects(fromText.m_Objects, true));
		ASSERT_TRUE(again.m_Ok) << again.m_Messages;
		expectKept(again.m_Objects, "binary again");
	}
	reader.Release();

	// 7 is no entry's value, and its text would read back as "7up" (5).
	n->m_Digits = 7;
	saveMessages.clear();
	WriteObjects({ n }, false, false, 0, &saveMessages);
	EXPECT_NE(saveMessages.find("Cannot serialize enum value 7 of \"Digits\": it reads back as \"7up\""), std::string::npos) << saveMessages;
	n = nullptr;
	b = nullptr;
	CEnumNames::UnregisterHandler();
}
