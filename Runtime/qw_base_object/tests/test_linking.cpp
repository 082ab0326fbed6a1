// Linking: post-order VirtualLink, referencer bookkeeping, identifier
// resolution by DID and UID, collisions, and type-code helpers.
#include "hbo_test_classes.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	// An unlinked CLinker whose Link slot holds a pending identifier.
	PBaseObject	_Pending(u32 uid, u32 linkId)
	{
		PBaseObject	o = CLinker::m_Handler->CreateObject();
		o->_SetUID(uid);
		const u64	raw = linkId;
		memcpy(o->FieldData(0), &raw, sizeof(raw));
		return o;
	}

	u32	_Count(const QwTest::CScopedCapture &capture, const std::string &text)
	{
		u32	n = 0;
		for (const std::string &t : capture->Texts())
			n += t.find(text) != std::string::npos ? 1 : 0;
		return n;
	}
}

TEST(Linking, ABatchLinksInPostOrder)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile	file = NewFile(HBO::DefaultContext(), "fx/chain.qwfx");
	PBaseObject	a = CLinker::m_Handler->CreateObject(), b = CLinker::m_Handler->CreateObject(), c = CLinker::m_Handler->CreateObject();
	a->_SetUID(1); b->_SetUID(2); c->_SetUID(3);
	static_cast<CLinker*>(a.Get())->m_Link = static_cast<CLinker*>(b.Get());
	static_cast<CLinker*>(b.Get())->m_Link = static_cast<CLinker*>(c.Get());
	static_cast<CLinker*>(b.Get())->m_Links.PushBack(HBO::TClassLink<CLinker>(static_cast<CLinker*>(a.Get())));
	static_cast<CLinker*>(b.Get())->m_Links.PushBack(HBO::TClassLink<CLinker>(static_cast<CLinker*>(a.Get())));
	CLinker::s_LinkOrder.clear();
	const PBaseObject	batch[] = { a, b, c };
	ASSERT_TRUE(HBO::CInternals::LinkObjects(file.Get(), TMemoryView<const PBaseObject>(batch, 3), 0));
	ASSERT_EQ(CLinker::s_LinkOrder.size(), 3u);
	EXPECT_EQ(CLinker::s_LinkOrder[0], c.Get());
	EXPECT_EQ(CLinker::s_LinkOrder[1], b.Get());
	EXPECT_EQ(CLinker::s_LinkOrder[2], a.Get());
	ASSERT_EQ(c->Referencers().Count(), 1u);
	EXPECT_EQ(c->Referencers()[0].m_Referencer.Get(), b.Get());
	EXPECT_EQ(c->Referencers()[0].m_Count, 1u);
	ASSERT_EQ(a->Referencers().Count(), 1u);
	EXPECT_EQ(a->Referencers()[0].m_Count, 2u);		// twice in B's array
	EXPECT_EQ(b->Referencers()[0].m_Referencer.Get(), a.Get());
	for (const PBaseObject &o : batch)
	{
		EXPECT_EQ(o->Context(), HBO::DefaultContext());
		EXPECT_EQ(o->Flags() & (CBaseObject::Flag_Placing | CBaseObject::Flag_NoNotify | CBaseObject::Flag_LinkCheck), 0);
		EXPECT_NE(o->Flags() & CBaseObject::Flag_Linked, 0);
	}
	EXPECT_EQ(HBO::CInternals::CountLinksTo(b.Get(), a.Get()), 2u);
	// Without a context or path linking refuses.
	CBaseObjectFile	orphan;
	EXPECT_FALSE(HBO::CInternals::LinkObjects(&orphan, TMemoryView<const PBaseObject>(batch, 1), 0));
	EXPECT_FALSE(HBO::CInternals::LinkNewObject(&orphan, CLinker::m_Handler->CreateObject().Get(), 0));
	file->Unload();
}

TEST(Linking, IdentifiersResolveByDIDAndUID)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	QwTest::CScopedCapture	capture;
	{
		PBaseObject	objects[] = { _Pending(1, 0), _Pending(2, 3), _Pending(3, 4) };
		EXPECT_FALSE(HBO::CInternals::ResolveLinksByDID(TMemoryView<const PBaseObject>(objects, 3)));
		EXPECT_EQ(static_cast<CLinker*>(objects[0].Get())->m_Link.Get(), nullptr);		// DID 0
		EXPECT_EQ(static_cast<CLinker*>(objects[1].Get())->m_Link.Get(), objects[2].Get());	// DID n: the last
		EXPECT_EQ(static_cast<CLinker*>(objects[2].Get())->m_Link.Get(), nullptr);		// n + 1: unresolved
		EXPECT_EQ(_Count(capture, "Unresolved object DID=00000004"), 1u);
	}
	for (u32 count : { 4u, 6u })	// the linear search and the index
	{
		capture->Clear();
		TArray<PBaseObject>	objects;
		objects.PushBack(_Pending(7, 9));					// UID 9 is missing
		objects.PushBack(_Pending(5, 8));
		for (u32 i = 2; i < count; ++i)
			objects.PushBack(_Pending(8, 0));				// duplicates of UID 8
		EXPECT_TRUE(HBO::CInternals::ResolveLinksByUID(objects.View()));
		EXPECT_EQ(static_cast<CLinker*>(objects[0].Get())->m_Link.Get(), nullptr);
		EXPECT_EQ(static_cast<CLinker*>(objects[1].Get())->m_Link.Get(), objects[2].Get());	// the first UID 8
		EXPECT_EQ(_Count(capture, "Unresolved object UID=00000009"), 1u);
	}
	{
		PBaseObject	pending = _Pending(1, 0x1234);
		HBO::CInternals::ClearLinkIDs(TMemoryView<const PBaseObject>(&pending, 1));
		EXPECT_EQ(static_cast<CLinker*>(pending.Get())->m_Link.Get(), nullptr);
	}
}

// A file may name an object of any class where a typed link is expected:
// the link is dropped, since readers take what the field holds as its class.
TEST(Linking, ATypedLinkRefusesAnObjectOfAnotherClass)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	QwTest::CScopedCapture	capture;
	for (u32 count : { 3u, 6u })	// the linear search and the index
	{
		capture->Clear();
		TArray<PBaseObject>	objects;
		objects.PushBack(_Pending(1, 2));				// Link names the CAllTypes
		PBaseObject	other = CAllTypes::m_Handler->CreateObject();
		other->_SetUID(2);
		objects.PushBack(other);
		objects.PushBack(_Pending(3, 1));				// Link names a CLinker: kept
		for (u32 i = 3; i < count; ++i)
			objects.PushBack(_Pending(10 + i, 0));
		CLinker	*holder = static_cast<CLinker*>(objects[0].Get());
		const u64	pending[2] = { 2, 3 };				// Links: the CAllTypes, then a CLinker
		holder->m_Links.Resize(2);
		memcpy(static_cast<void*>(holder->m_Links.Data()), pending, sizeof(pending));
		EXPECT_TRUE(HBO::CInternals::ResolveLinksByUID(objects.View()));
		EXPECT_EQ(holder->m_Link.Get(), nullptr);
		ASSERT_EQ(holder->m_Links.Count(), 2u);
		EXPECT_EQ(holder->m_Links[0].Get(), nullptr);
		EXPECT_EQ(holder->m_Links[1].Get(), objects[2].Get());
		EXPECT_EQ(static_cast<CLinker*>(objects[2].Get())->m_Link.Get(), holder);
		EXPECT_EQ(_Count(capture, "Object UID=00000002 linked by field \"Link\" is not a CLinker: link dropped"), 1u);
		EXPECT_EQ(_Count(capture, "Object UID=00000002 linked by field \"Links\" is not a CLinker: link dropped"), 1u);
		// The two CLinkers hold each other and are in no file: break the cycle.
		holder->m_Links.Clear();
		static_cast<CLinker*>(objects[2].Get())->m_Link = nullptr;
	}
	// Binary files name objects by their place (DID).
	capture->Clear();
	PBaseObject	objects[] = { _Pending(0, 2), CAllTypes::m_Handler->CreateObject(), _Pending(0, 1) };
	EXPECT_TRUE(HBO::CInternals::ResolveLinksByDID(TMemoryView<const PBaseObject>(objects, 3)));
	EXPECT_EQ(static_cast<CLinker*>(objects[0].Get())->m_Link.Get(), nullptr);
	EXPECT_EQ(static_cast<CLinker*>(objects[2].Get())->m_Link.Get(), objects[0].Get());
	EXPECT_EQ(_Count(capture, "Object DID=00000002 linked by field \"Link\" is not a CLinker: link dropped"), 1u);
}

TEST(Linking, CollisionsAndBroadcasts)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile	file = NewFile(HBO::DefaultContext(), "fx/collide.qwfx");
	PBaseObject	first = HBO::CContext::NewObjectFromHandler(CLinker::m_Handler, nullptr, file.Get(), 0x42);
	CRecordingListener	listener;
	HBO::DefaultContext()->AddListener(&listener, false);
	QwTest::CScopedCapture	capture;
	PBaseObject	same = _Pending(0x42, 0), other = _Pending(0x43, 0);
	CLinker::s_LinkOrder.clear();
	const PBaseObject	batch[] = { same, other };
	ASSERT_TRUE(HBO::CInternals::LinkObjects(file.Get(), TMemoryView<const PBaseObject>(batch, 2), 0));
	EXPECT_EQ(_Count(capture, "Unexpected BaseObject name collision, object will not be loaded: \"fx/collide.qwfx/00000042\""), 1u);
	EXPECT_EQ(same->Context(), nullptr);
	EXPECT_EQ(CLinker::s_LinkOrder, std::vector<CLinker*>({ static_cast<CLinker*>(other.Get()) }));
	EXPECT_EQ(listener.Codes('o'), std::vector<u32>({ 1 }));	// the file held objects already
	// Mode 1 (new objects) draws a fresh UID instead.
	PBaseObject	fresh = HBO::CContext::NewObjectFromHandler(CLinker::m_Handler, nullptr, file.Get(), 0x42);
	EXPECT_NE(fresh->UID(), 0x42u);
	EXPECT_NE(fresh->Context(), nullptr);
	HBO::DefaultContext()->RemoveListener(&listener, false);
	file->Unload();
	EXPECT_EQ(HBO::CInternals::VectorTypeOfDimension(17, 2), 16u);
	EXPECT_EQ(HBO::CInternals::VectorTypeOfDimension(6, 1), 3u);
	EXPECT_EQ(HBO::CInternals::VectorTypeOfDimension(0, 2), 21u);
}
