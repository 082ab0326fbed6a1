// Unlinking objects and unloading files: links from other objects and
// files, listener events, and the unload-all fast path.
#include "hbo_test_classes.h"
#include "hbo_encoding_support.h"
#include "hbo_file.h"
#include "kr_message_stream.h"
#include "kr_stream.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	typedef std::vector<u32>	Codes;

	void	_SetLink(CLinker *from, CLinker *to)
	{
		const HBO::TClassLink<CLinker>	v(to);
		ASSERT_TRUE(from->SetField(0, &v));
	}
	void	_SetLinks(CLinker *from, std::initializer_list<CLinker*> to)
	{
		HBO::TFieldArray<HBO::TClassLink<CLinker>>	v;
		for (CLinker *t : to)
			v.PushBack(HBO::TClassLink<CLinker>(t));
		ASSERT_TRUE(from->SetField(1, &v));
	}
	std::vector<std::pair<u32, const void*>>	_ObjectEvents(const CRecordingListener &l)
	{
		std::vector<std::pair<u32, const void*>>	out;
		for (const SEvent &e : l.m_Events)
			if (e.m_Kind == 'o')
				out.emplace_back(e.m_Code, e.m_Subject);
		return out;
	}
}

TEST(Unload, UnlinkingRemovesEveryLinkToTheObject)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile		file = NewFile(HBO::DefaultContext(), "fx/unlink.qwfx");
	TRefPtr<CLinker>	a = HBO::CContext::NewObject<CLinker>(file.Get());
	TRefPtr<CLinker>	b = HBO::CContext::NewObject<CLinker>(file.Get());
	TRefPtr<CLinker>	x = HBO::CContext::NewObject<CLinker>(file.Get()), y = HBO::CContext::NewObject<CLinker>(file.Get());
	_SetLink(b.Get(), a.Get());
	_SetLinks(b.Get(), { x.Get(), a.Get(), y.Get(), a.Get() });
	CRecordingListener	listener;
	HBO::DefaultContext()->AddListener(&listener, false);
	b->m_Modifies = 0;
	a->Unlink();
	EXPECT_EQ(b->m_Link.Get(), nullptr);
	ASSERT_EQ(b->m_Links.Count(), 2u);
	EXPECT_EQ(b->m_Links[0].Get(), x.Get());
	EXPECT_EQ(b->m_Links[1].Get(), y.Get());
	EXPECT_EQ(a->Referencers().Count(), 0u);
	EXPECT_EQ(b->m_Modifies, 2u);							// once per field
	EXPECT_EQ(listener.Codes('f'), Codes({ 0, 1, 3, 0, 1, 3 }));
	EXPECT_EQ(a->Context(), nullptr);
	EXPECT_EQ(a->File(), nullptr);
	EXPECT_EQ(file->ObjectCount(), 3u);
	EXPECT_EQ(_ObjectEvents(listener).size(), 2u);			// 3 then 4
	HBO::DefaultContext()->RemoveListener(&listener, false);

	// A referencer that refuses keeps its link; the list ends empty anyway.
	TRefPtr<CLinker>	c = HBO::CContext::NewObject<CLinker>(file.Get());
	_SetLink(b.Get(), c.Get());
	b->m_Refuse = true;
	c->Unlink();
	EXPECT_EQ(b->m_Link.Get(), c.Get());
	EXPECT_EQ(c->Referencers().Count(), 0u);
	b->m_Refuse = false;
	_SetLink(b.Get(), nullptr);								// the unrecorded pair: a no-op
	file->Unload();
}

TEST(Unload, UnloadingAFileEventsAndLinksFromOtherFiles)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	HBO::CContext	&context = *HBO::DefaultContext();
	PBaseObjectFile	f = NewFile(&context, "fx/f.qwfx");
	PBaseObjectFile	g = NewFile(&context, "ri/g.qwri");
	TRefPtr<CLinker>	a = HBO::CContext::NewObject<CLinker>(f.Get()), b = HBO::CContext::NewObject<CLinker>(f.Get());
	TRefPtr<CLinker>	c = HBO::CContext::NewObject<CLinker>(g.Get());
	_SetLink(a.Get(), b.Get());
	_SetLink(b.Get(), a.Get());
	_SetLink(c.Get(), a.Get());
	CRecordingListener	listener;
	context.AddListener(&listener, false);
	f->UnloadObjects();										// remove false
	const auto	events = _ObjectEvents(listener);
	ASSERT_EQ(events.size(), 4u);
	EXPECT_EQ(events[0], std::make_pair(3u, static_cast<const void*>(a.Get())));
	EXPECT_EQ(events[1], std::make_pair(3u, static_cast<const void*>(b.Get())));
	EXPECT_EQ(events[2], std::make_pair(4u, static_cast<const void*>(a.Get())));
	EXPECT_EQ(events[3], std::make_pair(4u, static_cast<const void*>(b.Get())));
	EXPECT_EQ(c->m_Link.Get(), nullptr);					// through SetField
	EXPECT_EQ(listener.Codes('f'), Codes({ 0, 1, 3 }));
	EXPECT_EQ(context.FindFile(CString("fx/f.qwfx")), f);	// still registered, empty
	EXPECT_EQ(f->ObjectCount(), 0u);
	EXPECT_EQ(a->m_Link.Get(), nullptr);
	EXPECT_EQ(a->RefCount(), 1u);							// only the test holds it now

	// remove true: file event 2 first, no object events, event 3 before the link pass.
	TRefPtr<CLinker>	d = HBO::CContext::NewObject<CLinker>(f.Get());
	_SetLink(c.Get(), d.Get());
	listener.m_Events.clear();
	f->Unload();
	ASSERT_GE(listener.m_Events.size(), 2u);
	EXPECT_EQ(listener.m_Events[0].m_Kind, 'F');
	EXPECT_EQ(listener.m_Events[0].m_Code, 2u);
	EXPECT_EQ(listener.m_Events[1].m_Kind, 'F');
	EXPECT_EQ(listener.m_Events[1].m_Code, 3u);
	EXPECT_TRUE(_ObjectEvents(listener).empty());
	EXPECT_EQ(listener.Codes('f'), Codes({ 0, 1, 3 }));	// C's link cleared after the file left
	EXPECT_EQ(context.FindFile(CString("fx/f.qwfx")), nullptr);

	// Under UnloadAllFiles the link from another file is not written: the
	// effect file goes first, C (in the .qwri) is never assigned.
	PBaseObjectFile	h = NewFile(&context, "fx/h.qwfx");
	TRefPtr<CLinker>	e = HBO::CContext::NewObject<CLinker>(h.Get());
	_SetLink(c.Get(), e.Get());
	listener.m_Events.clear();
	context.UnloadAllFiles();
	EXPECT_TRUE(listener.Codes('f').empty());
	EXPECT_EQ(e->Referencers().Count(), 0u);
	EXPECT_EQ(c->m_Link.Get(), nullptr);					// released with C's own file
	context.RemoveListener(&listener, false);
}

TEST(Unload, ATwinUIDTakesOnlyItselfOutOfItsFile)
{
	// A hostile file may give two objects one UID: the second stays listed
	// without an index entry. Removing it must not take the indexed first one
	// out of the list instead, which would leave that one (here in a link
	// cycle) linked and never unloaded.
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const u32	live = HBO::CInternals::LiveObjectCount();
	{
		const std::string	text =
			"Version = 2.0.0.1;\n"
			"CLinker\t$00000001\n{\n\tLink = \"$00000002\";\n}\n"
			"CLinker\t$00000002\n{\n\tLink = \"$00000001\";\n}\n"
			"CLinker\t$00000003\n{\n}\n"
			"CLinker\t$00000001\n{\n\tValue = 5;\n}\n"
			"CLinker\t$00000002\n{\n\tValue = 6;\n}\n"
			"CLinker\t$00000003\n{\n\tValue = 7;\n}\n";
		CConstMemoryStream	stream(text.data(), u32(text.size()));
		CMessageStream		messages;
		PBaseObjectFile		file = HBO::DefaultContext()->LoadFile(stream, CString("fx/twins.qwfx"), false, &messages);
		ASSERT_NE(file, nullptr);
		ASSERT_EQ(file->ObjectCount(), 6u);
		const std::vector<PBaseObject>	o(file->Objects().begin(), file->Objects().end());
		for (u32 i = 0; i < 6; ++i)
			ASSERT_EQ(o[i]->Context() != nullptr, i < 3) << i;
		// The twins of the cycle first; then an indexed object before its twin,
		// which is then found under no UID at all.
		for (u32 i : { 3u, 4u, 2u, 5u })
		{
			o[i]->Unlink();
			EXPECT_EQ(o[i]->File(), nullptr) << i;
		}
		EXPECT_EQ(file->ObjectCount(), 2u);
		for (u32 i = 0; i < 2; ++i)
		{
			EXPECT_EQ(file->Objects()[i], o[i]);
			EXPECT_EQ(file->IndexOfUID(i + 1), i);
			EXPECT_EQ(o[i]->File(), file.Get());
		}
		EXPECT_EQ(static_cast<CLinker*>(o[0].Get())->m_Link.Get(), o[1].Get());
		file->Unload();
	}
	EXPECT_EQ(HBO::CInternals::LiveObjectCount(), live);
}

// An object of a binary file lies in the file's block: a reference held past
// the file's unloading and release keeps that block, and dropping the
// reference last frees it (no use after free, nothing leaked). Text files
// alike, where each object has its own memory.
TEST(Unload, AnObjectHeldPastItsFilesUnloadKeepsItsMemory)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	TRefPtr<CLinker>	a = New<CLinker>(), b = New<CLinker>();
	a->_SetUID(1);
	b->_SetUID(2);
	a->m_Value = 41;
	b->m_Value = 42;
	const std::vector<PBaseObject>	objects = { PBaseObject(a.Get()), PBaseObject(b.Get()) };
	const u32	live = HBO::CInternals::LiveObjectCount();
	for (bool binary : { true, false })
	{
		SCOPED_TRACE(binary ? "binary" : "text");
		const Bytes	bytes = WriteObjects(objects, binary);
		ASSERT_FALSE(bytes.empty());
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		CMessageStream		messages;
		PBaseObjectFile		file = HBO::DefaultContext()->LoadFile(stream, CString("fx/held.qwfx"), false, &messages);
		ASSERT_NE(file, nullptr);
		EXPECT_EQ(file->DataBlock() != nullptr, binary);
		TRefPtr<CLinker>	held;
		for (const PBaseObject &o : file->Objects())
			if (CLinker *l = HBO::Cast<CLinker>(o.Get()))
				if (l->m_Value == 42)
					held = l;
		ASSERT_NE(held, nullptr);
		file->Unload();
		file = nullptr;
		EXPECT_EQ(held->m_Value, 42);
		EXPECT_EQ(held->File(), nullptr);
		held = nullptr;
		EXPECT_EQ(HBO::CInternals::LiveObjectCount(), live);
	}
}
