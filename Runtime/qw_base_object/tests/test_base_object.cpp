// The object record: identity, referencer notification and graph walks.
#include "hbo_test_classes.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	TRefPtr<CLinker>	_New(CBaseObjectFile *file) { return HBO::CContext::NewObject<CLinker>(file); }
	void	_Link(CLinker *from, CLinker *to)
	{
		const HBO::TClassLink<CLinker>	v(to);
		ASSERT_TRUE(from->SetField(0, &v));
	}
	void	_LinkArray(CLinker *from, std::initializer_list<CLinker*> to)
	{
		HBO::TFieldArray<HBO::TClassLink<CLinker>>	v;
		for (CLinker *t : to)
			v.PushBack(HBO::TClassLink<CLinker>(t));
		ASSERT_TRUE(from->SetField(1, &v));
	}
}

TEST(BaseObject, PathNamesAndUIDs)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile	file = NewFile(HBO::DefaultContext(), "fx/a.qwfx");
	ASSERT_NE(file, nullptr);
	PBaseObject	object = HBO::CContext::NewObjectFromHandler(CTestB::m_Handler, nullptr, file.Get(), 0x1A);
	ASSERT_NE(object, nullptr);
	EXPECT_STREQ(object->GetPathName().Str(), "fx/a.qwfx/0000001A");
	EXPECT_EQ(object->FilePath(), file->Path());
	EXPECT_STREQ(object->HandlerName().Str(), "CTestB");
	EXPECT_NE(object->Flags() & CBaseObject::Flag_Linked, 0);
	PBaseObject	loose = CTestB::m_Handler->CreateObject();
	EXPECT_TRUE(loose->GetPathName().Empty());
	object->SetMergeMark(true);
	EXPECT_EQ(file->CountModifiedObjects(), 1u);
	file->Unload();
}

TEST(BaseObject, ReferencersAreNotifiedOncePerField)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile		file = NewFile(HBO::DefaultContext(), "fx/links.qwfx");
	TRefPtr<CLinker>	a = _New(file.Get()), b = _New(file.Get()), c = _New(file.Get());
	// A <-> B; C holds A three times in its array.
	_Link(a.Get(), b.Get());
	_Link(b.Get(), a.Get());
	_LinkArray(c.Get(), { a.Get(), a.Get(), a.Get() });
	ASSERT_EQ(a->Referencers().Count(), 2u);
	EXPECT_EQ(a->Referencers()[1].m_Count, 3u);
	a->m_Modifies = b->m_Modifies = c->m_Modifies = 0;
	a->NotifyReferencers();
	EXPECT_EQ(b->m_Modifies, 1u);
	EXPECT_EQ(c->m_Modifies, 1u);		// one notification for the field, not three
	EXPECT_EQ(a->m_Modifies, 0u);
	// B's handling notifies A's referencers again: B, still marked, is skipped.
	b->m_Cascade = true;
	b->m_Modifies = c->m_Modifies = 0;
	a->NotifyReferencers();
	EXPECT_EQ(b->m_Modifies, 1u);
	EXPECT_EQ(c->m_Modifies, 2u);		// C is told by A, and again by B's cascade
	b->m_Cascade = false;
	b->m_Modifies = 1;
	// Suppressed notifications: nothing.
	b->_SetFlags(CBaseObject::Flag_NoNotify);
	a->NotifyReferencers();
	EXPECT_EQ(b->m_Modifies, 1u);
	b->_ClearFlags(CBaseObject::Flag_NoNotify);
	// The slot counts say which fields hold A: D holds it in its single link
	// only (its array holds others), E in both.
	TRefPtr<CLinker>	d = _New(file.Get()), e = _New(file.Get());
	_Link(d.Get(), a.Get());
	_LinkArray(d.Get(), { b.Get(), c.Get() });
	_Link(e.Get(), a.Get());
	_LinkArray(e.Get(), { b.Get(), a.Get() });
	d->m_Modifies = e->m_Modifies = 0;
	a->NotifyReferencers();
	EXPECT_EQ(d->m_Modifies, 1u);
	EXPECT_EQ(e->m_Modifies, 2u);
	// A field number beyond the class's fields is refused.
	const s32	value = 1;
	EXPECT_FALSE(d->SetField(kInvalidIndex, &value));
	EXPECT_FALSE(d->SetField(d->FieldCount(), &value));
	file->Unload();
	EXPECT_EQ(a->Referencers().Count(), 0u);
}

TEST(BaseObject, GraphWalksKeepThePartsOrder)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile		f = NewFile(HBO::DefaultContext(), "fx/walk.qwfx");
	PBaseObjectFile		g = NewFile(HBO::DefaultContext(), "fx/other.qwfx");
	PBaseObjectFile		h = NewFile(HBO::DefaultContext(), "fx/third.qwfx");
	TRefPtr<CLinker>	a = _New(f.Get()), b = _New(f.Get()), c = _New(f.Get()), d = _New(f.Get());
	TRefPtr<CLinker>	x = _New(g.Get()), y = _New(h.Get());
	// Diamond A -> (B, C) -> D; A also links to X in another file, X to Y in a third.
	_Link(a.Get(), x.Get());
	_LinkArray(a.Get(), { b.Get(), c.Get() });
	_Link(b.Get(), d.Get());
	_Link(c.Get(), d.Get());
	_Link(x.Get(), y.Get());

	TArray<PBaseObject>	kind;
	ASSERT_TRUE(HBO::GatherLinkedObjectsOfKind(CLinker::m_Handler, a.Get(), kind, false));
	ASSERT_EQ(kind.Count(), 5u);				// A, B, D, C, D: D once per path
	EXPECT_EQ(kind[0].Get(), a.Get());
	EXPECT_EQ(kind[1].Get(), b.Get());
	EXPECT_EQ(kind[2].Get(), d.Get());
	EXPECT_EQ(kind[3].Get(), c.Get());
	EXPECT_EQ(kind[4].Get(), d.Get());

	TArray<PBaseObject>	visited;
	a->GatherLinkedObjects(visited, false);
	EXPECT_EQ(visited.Count(), 3u);			// B, D, C: never leaves the file
	visited.Clear();
	a->GatherLinkedObjects(visited, true);
	ASSERT_EQ(visited.Count(), 4u);			// X, then B, D, C; not X's link into a further file
	EXPECT_EQ(visited[0].Get(), x.Get());

	// A cycle ends.
	_Link(d.Get(), a.Get());
	kind.Clear();
	ASSERT_TRUE(HBO::GatherLinkedObjectsOfKind(CLinker::m_Handler, a.Get(), kind, false));
	EXPECT_EQ(kind.Count(), 5u);

	// A chain far deeper than the inline stack.
	TArray<TRefPtr<CLinker>>	chain;
	for (u32 i = 0; i < 2000; ++i)
	{
		chain.PushBack(_New(f.Get()));
		if (i != 0)
			_Link(chain[i - 1].Get(), chain[i].Get());
	}
	visited.Clear();
	chain[0]->GatherLinkedObjects(visited, false);
	EXPECT_EQ(visited.Count(), 1999u);
	f->Unload();
	g->Unload();
	h->Unload();
}

TEST(BaseObject, CommonFieldsByNameAndType)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObject	b = CTestB::m_Handler->CreateObject();
	PBaseObject	l = CLinker::m_Handler->CreateObject();
	PBaseObject	c = CTestC::m_Handler->CreateObject();
	CBaseObject	*const	list[] = { b.Get(), c.Get() };
	TArray<HBO::SCommonField>	out;
	HBO::GatherCommonFields(TMemoryView<CBaseObject* const>(list, 2), out);
	EXPECT_EQ(out.Count(), 6u);				// all of B's
	CBaseObject	*const	unrelated[] = { b.Get(), l.Get() };
	HBO::GatherCommonFields(TMemoryView<CBaseObject* const>(unrelated, 2), out);
	EXPECT_EQ(out.Count(), 0u);				// no shared name and type
}
