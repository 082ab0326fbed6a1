// Class registration: the declaration protocol, registration order, type
// tests, object creation, and withdrawal with live objects.
#include "hbo_test_classes.h"
#include "kr_mem.h"
#include "qw_test_env.h"
#include "containers_failing_alloc.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	// A second class under an existing name.
	class CDuplicate : public HBO::TBaseObjectConstructor<CDuplicate>, public CBaseObject
	{
		// The statics this class defines are its own, separate from those of CTestB. A refused
		// registration therefore shows as a null CDuplicate::m_Handler, while CTestB keeps its
		// handler and definition.
		HBO_DECLARE_CLASS(CDuplicate);
	};
	// The definition is built under "CTestB", the same string RegisterHandler passes below. The
	// clash is by name alone, since the C++ types are unrelated.
	HBO::CClassDefinition	*CDuplicate::BuildClassDefinition(CDuplicate *p) { return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<CDuplicate>("CTestB"), p); }
	HBO::CHandler			*CDuplicate::m_Handler = nullptr;
	HBO::CClassDefinition	*CDuplicate::m_ClassDefinition = nullptr;
	bool	CDuplicate::RegisterHandler() { return HBO::RegisterClass<CDuplicate>("CTestB"); }

	// Counts the allocator's object allocations while it lives.
	u32		g_Allocs = 0;
	// Counts blocks released through _CountFree and through a reallocation to size 0. The old
	// block freed inside a growing reallocation is not counted.
	u32		g_Frees = 0;
	// Alignments below 16 are raised to 16 and sizes are rounded up to a multiple of 16, so a
	// request for 20 bytes becomes (20 + 15) & ~15 = 32.
	void	*_CountAlloc(u64 size, u32 alignment, u32) { ++g_Allocs; return aligned_alloc(alignment < 16 ? 16 : alignment, (size + 15) & ~u64(15)); }
	void	*_CountRealloc(void *ptr, u64 size, u32 alignment, u32)
	{
		// Only frees and plain reallocations reach here in these tests.
		if (size == 0) { ++g_Frees; free(ptr); return nullptr; }
		void	*p = aligned_alloc(alignment < 16 ? 16 : alignment, (size + 15) & ~u64(15));
		// If the new block cannot be had, the old one stays valid and null is returned, as with
		// realloc.
		if (ptr != nullptr && p != nullptr)
		{
			memcpy(p, ptr, size);	// callers of these tests only grow small blocks
			free(ptr);
		}
		return p;
	}
	// Releasing null is not counted, so g_Frees reflects real blocks only.
	void	_CountFree(void *ptr, u32) { if (ptr != nullptr) { ++g_Frees; free(ptr); } }
}

TEST(ClassDeclaration, DuplicateNamesKeepTheFirstHandler)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	HBO::CHandler	*first = CTestB::m_Handler;
	CAssertCounter	asserts;
	QwTest::CScopedCapture	capture;
	// The name is taken, so registration returns false and leaves the duplicate's handler null.
	// That is why no matching UnregisterHandler follows.
	EXPECT_FALSE(CDuplicate::RegisterHandler());
	EXPECT_EQ(CDuplicate::m_Handler, nullptr);
	EXPECT_EQ(HBO::CInternals::FindHandler(CStringView("CTestB")), first);
	EXPECT_EQ(first->ClassDefinition(), CTestB::m_ClassDefinition);
	EXPECT_EQ(asserts.Count(), 0u);
	for (const std::string &t : capture->Texts())		// no message
		EXPECT_EQ(t.find("CTestB"), std::string::npos) << t;
}

TEST(ClassDeclaration, ALeafBeforeItsBaseIsReportedAndSkipped)
{
	// This scope is used instead of CClassesScope because the test registers the chain classes
	// itself, first in the wrong order and then in the right one.
	CBaseObjectScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	ASSERT_TRUE(CChainBase::RegisterHandler());
	{
		CAssertCounter	asserts;
		// The missing parent is reported through an assertion message, yet registration still
		// succeeds, so the leaf has to be withdrawn again below.
		ASSERT_TRUE(CChainLeaf::RegisterHandler());		// before Mid
		const std::vector<std::string>	messages = asserts.Messages();
		EXPECT_NE(std::find(messages.begin(), messages.end(), "BaseObject handler was registered before the handler of one of its derived parent classes."), messages.end());
		// Base still learns of its (indirect) derived class; the null entry is skipped.
		EXPECT_TRUE(HBO::IsKindOf(CChainBase::m_Handler, CChainLeaf::m_Handler));
		// The first argument is the base and the second the candidate: (Base, Leaf) holds, (Leaf,
		// Base) does not, and null on either side gives false.
		EXPECT_FALSE(HBO::IsKindOf(CChainLeaf::m_Handler, CChainBase::m_Handler));
		EXPECT_FALSE(HBO::IsKindOf(nullptr, CChainLeaf::m_Handler));
		EXPECT_FALSE(HBO::IsKindOf(CChainBase::m_Handler, static_cast<const HBO::CHandler*>(nullptr)));
		CChainLeaf::UnregisterHandler();
		// Mid can own a definition here without ever having been registered. It is deleted and the
		// pointer cleared so that the ordered registration below starts afresh.
		CChainMid::m_ClassDefinition != nullptr ? (void)Mem::Delete(CChainMid::m_ClassDefinition) : (void)0;
		CChainMid::m_ClassDefinition = nullptr;
	}
	// In order now: Base, Mid, Leaf; withdrawn in reverse.
	{
		// A new counter is needed, because the assertion provoked by the first half must not spoil
		// the zero checks.
		CAssertCounter	asserts;
		ASSERT_TRUE(CChainMid::RegisterHandler());
		ASSERT_TRUE(CChainLeaf::RegisterHandler());
		EXPECT_EQ(asserts.Count(), 0u);
		EXPECT_TRUE(HBO::IsKindOf(CChainBase::m_Handler, CChainLeaf::m_Handler));
		EXPECT_TRUE(HBO::IsKindOf(CChainMid::m_Handler, CChainLeaf::m_Handler));
		// Both the direct child Mid and the grandchild Leaf are listed, hence 2.
		EXPECT_EQ(CChainBase::m_Handler->DerivedClasses().Count(), 2u);
		EXPECT_EQ(CChainLeaf::m_ClassDefinition->FieldCount(), 3u);
		// Derived classes go first, so no class is withdrawn while one built on it is still
		// registered.
		CChainLeaf::UnregisterHandler();
		CChainMid::UnregisterHandler();
		CChainBase::UnregisterHandler();
		EXPECT_EQ(asserts.Count(), 0u);
	}
	EXPECT_EQ(CChainBase::m_Handler, nullptr);
	CChainBase::UnregisterHandler();		// a null definition: nothing
}

TEST(ClassDeclaration, CreationAppliesDefaultsWithoutCallbacks)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// The count is compared with this baseline, so objects already alive do not matter.
	const u32	live = HBO::CInternals::LiveObjectCount();
	{
		// The inner block ends the only reference, which lets the live count fall back to the
		// baseline right after it.
		PBaseObject	object = CBindings::m_Handler->CreateObject();
		ASSERT_NE(object, nullptr);
		EXPECT_EQ(HBO::CInternals::LiveObjectCount(), live + 1);
		CBindings	*b = HBO::Cast<CBindings>(object.Get());
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(b->m_NoDefault, 0);
		EXPECT_EQ(b->m_Endian, Endian_Little);
		EXPECT_EQ(b->m_ExplicitEnum, Endian_Big);
		EXPECT_EQ(b->m_Categorised, 2.5f);
		// One sum covers the three callback counters; a callback run during creation would make it
		// nonzero.
		EXPECT_EQ(b->m_Accepts + b->m_Changes + b->m_Modifies, 0u);
		EXPECT_EQ(object->RefCount(), 1u);
		EXPECT_EQ(HBO::Cast<CTestB>(object.Get()), nullptr);
		EXPECT_EQ(HBO::SafeCast(object.Get(), CBindings::m_Handler), object.Get());
		// Finding the field by name leads to the member's own address, not to a copy of its value.
		EXPECT_EQ(&b->m_Text, object->FieldData(object->FindFieldIndex("Text")));
	}
	EXPECT_EQ(HBO::CInternals::LiveObjectCount(), live);

	// In place: flag 0x40, and the last release frees nothing.
	alignas(16) u8	storage[sizeof(CTestC)];
	{
		PBaseObject	object = CTestC::m_Handler->ConstructObjectAt(storage);
		ASSERT_EQ(static_cast<void*>(object.Get()), static_cast<void*>(storage));
		EXPECT_NE(object->Flags() & CBaseObject::Flag_NotHeapOwned, 0);
		EXPECT_EQ(static_cast<CTestC*>(object.Get())->m_A, 0);		// defaults, not the prototype's 7
		// The counting hooks go in only after construction and come out straight after the
		// release, so g_Frees covers nothing but the dropping of the last reference.
		Mem::SHooks	hooks;
		hooks.m_Alloc = &_CountAlloc;
		hooks.m_Realloc = &_CountRealloc;
		hooks.m_Free = &_CountFree;
		g_Frees = 0;
		Mem::InstallHooks(hooks);
		object = nullptr;
		Mem::InstallHooks(Mem::SHooks());
		EXPECT_EQ(g_Frees, 0u);
	}
	EXPECT_EQ(HBO::CInternals::LiveObjectCount(), live);
	EXPECT_EQ(CTestC::m_Handler->ConstructObjectAt(nullptr), nullptr);
	// The temporary reference lives until the end of the full expression, so the raw pointer stays
	// valid during the call.
	EXPECT_TRUE(CTestC::m_Handler->DerivesFromClassOf(CTestB::m_Handler->CreateObject().Get()));
}

TEST(ClassDeclaration, WithdrawingAClassUnloadsItsFilesInEveryContext)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// A second context proves that withdrawal reaches beyond the default one.
	HBO::CContext	other;
	PBaseObjectFile	a = NewFile(HBO::DefaultContext(), "fx/a.qwfx");
	PBaseObjectFile	b = NewFile(&other, "fx/b.qwfx");
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	ASSERT_NE(HBO::CContext::NewObject<CTestEmpty>(a.Get()), nullptr);
	ASSERT_NE(HBO::CContext::NewObject<CTestEmpty>(b.Get()), nullptr);
	QwTest::CScopedCapture	capture;
	CTestEmpty::UnregisterHandler();
	EXPECT_EQ(CTestEmpty::m_Handler, nullptr);
	// The test's own references keep both file objects alive after they leave their contexts, so
	// their object counts can still be read.
	EXPECT_EQ(a->ObjectCount(), 0u);
	EXPECT_EQ(b->ObjectCount(), 0u);
	EXPECT_EQ(HBO::DefaultContext()->FileCount(), 0u);
	EXPECT_EQ(other.FileCount(), 0u);
	u32	leaks = 0;
	for (const std::string &t : capture->Texts())
		leaks += t.find("Leaking object at CTestEmpty::UnregisterHandler()") != std::string::npos ? 1 : 0;
	// One message is expected for each live object: one in a and one in b.
	EXPECT_EQ(leaks, 2u);
}

TEST(ClassDeclaration, EveryTypeCodeDeclaresSingleAndArray)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const HBO::CClassDefinition	*def = CAllTypes::m_ClassDefinition;
	ASSERT_NE(def, nullptr);
	// Twenty type codes, each declared once as a single value and once as an array, give 40
	// fields.
	ASSERT_EQ(def->FieldCount(), 40u);
	for (u32 code = 0; code < 20; ++code)
	{
		// Singles fill indices 0 to 19 and arrays 20 to 39 in the same code order. For code 3,
		// field 3 has word 3 and field 23 has 3 with the array bit set.
		EXPECT_EQ(def->Field(code)->Type().Word(), code);
		EXPECT_EQ(def->Field(20 + code)->Type().Word(), code | HBO::kTypeArrayBit);
	}
	// The property holds the address of the static handler pointer rather than the handler itself,
	// so it is compared with &m_Handler.
	EXPECT_EQ(def->Field(19)->Properties().m_LinkHandler, &CAllTypes::m_Handler);
	EXPECT_EQ(def->Field(39)->Properties().m_LinkHandler, &CAllTypes::m_Handler);
	PBaseObject	object = CAllTypes::m_Handler->CreateObject();
	for (u32 i = 0; i < 40; ++i)
		EXPECT_TRUE(def->Field(i)->IsDefault(object.Get()) || def->Field(i)->Type().IsArray()) << i;
	EXPECT_EQ(object->FieldTypeCode(40), u32(HBO::GenericType_Null));	// past the end: code 20
	// Index 21 is 20 + 1, the array form of code 1, so the same type matches only when an array is
	// asked for.
	EXPECT_TRUE(object->FieldHasType(21, HBO::GenericType_StringUnicode, true));
	EXPECT_FALSE(object->FieldHasType(21, HBO::GenericType_StringUnicode, false));
}

TEST(ClassDeclaration, AFieldThatCannotBeAddedFailsTheRegistration)
{
	CBaseObjectScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// Every allocation count from 0 up: each registration either completes
	// with all its fields or fails, never registers a class missing a field.
	u32	completed = 0;
	// The loop stops at the first success. Should none of the 64 limits suffice, completed stays 0
	// and the last check fails.
	for (u32 failAfter = 0; failAfter < 64 && completed == 0; ++failAfter)
	{
		bool	ok;
		{
			// The inner block removes the failing allocator before the checks, which then run with
			// normal allocation.
			CScopedFailingAlloc	failing(failAfter);
			ok = CAllTypes::RegisterHandler();
		}
		if (ok)
		{
			ASSERT_NE(CAllTypes::m_ClassDefinition, nullptr);
			EXPECT_EQ(CAllTypes::m_ClassDefinition->FieldCount(), 40u);
			++completed;
		}
		else
		{
			// A failed attempt must leave neither a definition nor a handler that can be found by
			// name.
			EXPECT_EQ(CAllTypes::m_ClassDefinition, nullptr);
			EXPECT_EQ(HBO::CInternals::FindHandler(CStringView("CAllTypes")), nullptr);
		}
		// Runs after success and failure alike, so each attempt starts with the class withdrawn.
		CAllTypes::UnregisterHandler();
	}
	EXPECT_EQ(completed, 1u);
}

TEST(ModuleMemory, StartupWithoutMemoryFails)
{
	// The module must be down first, so that Startup has to make its allocations under the failing
	// allocator.
	BaseObject::Shutdown();
	for (u32 failAfter = 0; failAfter < 4; ++failAfter)
	{
		bool	ok;
		{
			CScopedFailingAlloc	failing(failAfter);
			ok = BaseObject::Startup(CQWBaseObject::Config());
		}
		EXPECT_FALSE(ok) << failAfter;
		// Rules out one half-built state: a handler map without a default context.
		EXPECT_FALSE(HBO::HasHandlerMap() && HBO::DefaultContext() == nullptr);
		// Shutdown has to cope with a startup that stopped partway. After the last pass the module
		// stays shut down.
		BaseObject::Shutdown();
	}
}
