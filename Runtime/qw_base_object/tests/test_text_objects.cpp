// Objects and values to and from text around the text encoding: selections
// written trimmed or duplicated, single objects parsed into files, merges.
#include "hbo_encoding_support.h"
#include "hbo_text_objects.h"
#include "hbo_serializer_text.h"
#include "kr_message_stream.h"

#include <gtest/gtest.h>

using namespace QwHboTest;
using namespace Flarewisp;

namespace
{
	// Passes 0 where the calls further down pass an explicit UID such as 1 or 5, so tests that
	// need the UID read it back from the object. The local PBaseObject keeps the new object alive
	// until the returned TRefPtr holds its own reference.
	TRefPtr<A>	NewIn(CBaseObjectFile *file, s32 value)
	{
		PBaseObject	o = HBO::CContext::NewObjectFromHandler(A::m_Handler, file->Context(), file, 0);
		A			*a = static_cast<A*>(o.Get());
		a->m_I = value;
		return TRefPtr<A>(a);
	}
	// SetField takes the address of a value of the field's own type, so the link is first built as
	// a local. The result must be checked, since a refused assignment would leave the tests below
	// comparing unlinked objects.
	bool	Link(A *from, A *to) { const HBO::PLinkValue value(to); return from->SetField(2, &value); }
}

TEST(TextObjects, SelectionsToText)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile	f1 = NewFile(HBO::DefaultContext(), "test/one.qwfx");
	PBaseObjectFile	f2 = NewFile(HBO::DefaultContext(), "test/two.qwfx");
	ASSERT_TRUE(f1 != nullptr && f2 != nullptr);
	// An empty selection gives an empty text, with no header or line break.
	EXPECT_EQ(HBO::ObjectsToText(TMemoryView<const PBaseObject>(), nullptr, false).Length(), 0u);

	TRefPtr<A>	a = NewIn(f1.Get(), 1), b = NewIn(f1.Get(), 2), outside = NewIn(f1.Get(), 3);
	ASSERT_TRUE(Link(a.Get(), b.Get()));
	ASSERT_TRUE(Link(b.Get(), outside.Get()));
	// Links inside stay; the link out of the selection is written null and the
	// object itself keeps it.
	const PBaseObject	pair[] = { a, b };
	const CString		text = HBO::ObjectsToText(TMemoryView<const PBaseObject>(pair, 2), nullptr, false);
	EXPECT_EQ(std::string(text.Str()), std::string(HBO::ObjectToText(a.Get()).Str()) + "A\t$" + [&] { char u[16]; snprintf(u, sizeof(u), "%08X", b->UID()); return std::string(u); }() + "\n{\n\tI = 2;\n}\n");
	EXPECT_EQ(b->m_L.Get(), outside.Get());
	CString	field;
	// A field's text is the bare value, without the name, the equals sign or the semicolon.
	ASSERT_TRUE(HBO::FieldToText(a.Get(), 0, field));
	EXPECT_STREQ(field.Str(), "1");

	// Duplication: the second object with UID 1 (other file) is renamed, and
	// the object linking to it follows.
	PBaseObject	x1 = HBO::CContext::NewObjectFromHandler(A::m_Handler, nullptr, f1.Get(), 1);
	// Shares UID 1 with x1 but lies in f2, which makes the two clash once they are written into
	// one text.
	PBaseObject	x2 = HBO::CContext::NewObjectFromHandler(A::m_Handler, nullptr, f2.Get(), 1);
	PBaseObject	r2 = HBO::CContext::NewObjectFromHandler(A::m_Handler, nullptr, f2.Get(), 5);
	ASSERT_TRUE(Link(static_cast<A*>(r2.Get()), static_cast<A*>(x2.Get())));
	// The null entry must be passed over without ending the selection: x2 and r2 come after it and
	// are still expected in the output.
	const PBaseObject	dup[] = { x1, PBaseObject(), x2, r2 };
	const std::string	d = HBO::ObjectsToText(TMemoryView<const PBaseObject>(dup, 4), nullptr, true).Str();
	EXPECT_NE(d.find("A\t$00000001\n"), std::string::npos) << d;
	EXPECT_NE(d.find("A\t$0033AE58\n"), std::string::npos) << d;
	// The link is checked apart from the object's header line, because renaming x2 alone would
	// leave r2 pointing at x1, which keeps $00000001 in this text.
	EXPECT_NE(d.find("L = \"$0033AE58\";"), std::string::npos) << d;
	EXPECT_EQ(static_cast<A*>(r2.Get())->m_L.Get(), x2.Get());
	// Same UID, same file: no renaming.
	const PBaseObject	same[] = { x1, x1 };
	EXPECT_EQ(std::string(HBO::ObjectsToText(TMemoryView<const PBaseObject>(same, 2), nullptr, true).Str()).find("0033AE58"), std::string::npos);
	f1->Unload();
	f2->Unload();
}

TEST(TextObjects, ParseAndMerge)
{
	CEncodingScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile	file = NewFile(HBO::DefaultContext(), "test/merge.qwfx");
	ASSERT_NE(file, nullptr);
	// Both properties are set before parsing so that the checks below can show that reading a
	// fragment into the file leaves them as they were.
	file->SetLoadedFromBinary(true);
	file->SetGenerator(HBO::CSerializerText::kTagBake);
	TRefPtr<A>		existing = NewIn(file.Get(), 9);
	CMessageStream	m;
	char			text[128];
	// The text deliberately carries a UID already taken in the file. Parsing must then give the
	// new object another UID and leave existing alone, not overwrite it.
	snprintf(text, sizeof(text), "A $%08X { I = 4; }", existing->UID());
	const PBaseObject	parsed = HBO::ParseObjectFromText(CString(text), file.Get(), m);
	ASSERT_NE(parsed, nullptr) << m.Count();
	EXPECT_NE(parsed->UID(), existing->UID());
	EXPECT_EQ(parsed->File(), file.Get());
	EXPECT_EQ(static_cast<A*>(parsed.Get())->m_I, 4);
	EXPECT_TRUE(file->LoadedFromBinary());
	EXPECT_EQ(file->Generator(), HBO::CSerializerText::kTagBake);
	// The value after the equals sign is missing, so the parse fails and returns null instead of
	// an object with a default value.
	EXPECT_EQ(HBO::ParseObjectFromText(CString("A $00000001 { I = ; }"), file.Get(), m), nullptr);
	EXPECT_TRUE(HBO::ParseFieldFromText(existing.Get(), 0, CString(" \t\n 17"), m));
	EXPECT_EQ(existing->m_I, 17);

	// Two mutually linked objects become two new ones linked to each other.
	const u32	before = file->ObjectCount();
	TArray<PBaseObject>	created;
	// The first object links to $00000002 before that object appears in the text, so links can
	// only be resolved once both objects are known. The created array follows the order of the
	// text, which is why created[0] is the one with I = 1.
	ASSERT_TRUE(HBO::MergeTextIntoFile(CString("A $00000001 { I = 1; L = $00000002; }\nA $00000002 { I = 2; L = $00000001; }"), file.Get(), created, m));
	ASSERT_EQ(created.Count(), 2u);
	EXPECT_EQ(file->ObjectCount(), before + 2);
	A	*c0 = static_cast<A*>(created[0].Get());
	A	*c1 = static_cast<A*>(created[1].Get());
	EXPECT_EQ(c0->m_I, 1);
	EXPECT_EQ(c1->m_I, 2);
	EXPECT_EQ(c0->m_L.Get(), c1);
	EXPECT_EQ(c1->m_L.Get(), c0);
	EXPECT_EQ(c0->File(), file.Get());
	EXPECT_NE(c0->Flags() & CBaseObject::Flag_MergeMark, 0);
	EXPECT_NE(c1->Flags() & CBaseObject::Flag_MergeMark, 0);
	// A text that does not parse creates nothing.
	m.Clear();
	TArray<PBaseObject>	none;
	// The first object is well formed, yet the failure of the second must keep it out of the file
	// too: the count stays at before + 2.
	EXPECT_FALSE(HBO::MergeTextIntoFile(CString("A $00000001 { I = 1; } B $0000000 {}"), file.Get(), none, m));
	EXPECT_EQ(file->ObjectCount(), before + 2);
	// The message is searched for at any position, as the parser may report others beside it. The
	// Clear above ensures that a match comes from this merge and not from an earlier failure.
	bool	found = false;
	for (u32 i = 0; i < m.Count(); ++i)
		found = found || strstr(m[i].m_Text.Str(), "Failed parsing text object to merge in \"test/merge.qwfx\"") != nullptr;
	EXPECT_TRUE(found);
	// The raw pointers c0 and c1 must not be used from here on, because the test gives up its
	// references to both objects.
	created.Clear();
	file->Unload();
}
