// Field assignment: ranges, callbacks and restores, listener events, link
// bookkeeping, arrays, and the in-place path.
#include "hbo_test_classes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	typedef std::vector<u32>	Codes;

	// m_Scope is the first member, so it is set up before the constructor body uses the default
	// context and is torn down after the other members. A test must check m_Scope.m_Ok before it
	// goes on.
	struct SFixture
	{
		CClassesScope		m_Scope;
		PBaseObjectFile		m_File;
		CRecordingListener	m_Listener;
		SFixture()
		{
			m_File = NewFile(HBO::DefaultContext(), "fx/set.qwfx");
			HBO::DefaultContext()->AddListener(&m_Listener, false);
		}
		~SFixture()
		{
			// The context was given the address of a member, so the listener has to be taken out
			// before the members are destroyed. Doing it before Unload also keeps the unloading
			// out of the recording.
			HBO::DefaultContext()->RemoveListener(&m_Listener, false);
			if (m_File != nullptr)
				m_File->Unload();
		}
		template<typename X>
		TRefPtr<X>	New() { return HBO::CContext::NewObject<X>(m_File.Get()); }
		// Returns the codes of the 'f' events since the last call, then clears events of every
		// kind. A bare call therefore serves to drop what earlier steps recorded. In these tests
		// an accepted write gives 0, 1, 3 and a refused one 0, 2, 3.
		Codes		Events() { Codes c = m_Listener.Codes('f'); m_Listener.m_Events.clear(); return c; }
	};

	u32		_Index(CBaseObject *o, const char *name) { return o->FindFieldIndex(CStringView(name)); }
	// Gives 0 both when the referencer has no entry and when its entry counts 0. Where the entry
	// itself must be gone, the tests check Referencers().Count() instead.
	u32		_CountFor(CBaseObject *target, CBaseObject *referencer)
	{
		const u32	i = target->Referencers().Find(referencer);
		return i != kInvalidIndex ? target->Referencers()[i].m_Count : 0;
	}
}

TEST(SetField, RangesRefuseBeforeCallbacks)
{
	SFixture	f;
	ASSERT_TRUE(f.m_Scope.m_Ok);
	TRefPtr<CBindings>	b = f.New<CBindings>();
	f.Events();
	const s32	negative = -1;
	EXPECT_FALSE(b->SetField(_Index(b.Get(), "Positive"), &negative));
	EXPECT_EQ(f.Events(), Codes({ 0, 2, 3 }));
	EXPECT_EQ(b->m_Accepts, 0u);
	EXPECT_EQ(b->m_Positive, 0);
	const s32	positive = 4;
	EXPECT_TRUE(b->SetField(_Index(b.Get(), "Positive"), &positive));
	EXPECT_EQ(f.Events(), Codes({ 0, 1, 3 }));
	EXPECT_EQ(b->m_Accepts, 1u);

	// Read as signed, these bits are -1, which lies below any positive upper limit, so an upper
	// bound has to be compared unsigned to catch them.
	const u32	huge = 4294967295u;
	EXPECT_FALSE(b->SetField(_Index(b.Get(), "Max10"), &huge));
	// Only the middle component is out of range in the first vector, so checking the first one
	// alone would let it through. NaN compares false with every bound and is stored as it is.
	const CFloat3	refused(1.0f, -0.5f, 1.0f), nanFirst(std::nanf(""), 1.0f, 1.0f);
	EXPECT_FALSE(b->SetField(_Index(b.Get(), "Float3"), &refused));
	EXPECT_TRUE(b->SetField(_Index(b.Get(), "Float3"), &nanFirst));
	EXPECT_TRUE(std::isnan(b->m_Float3.x()));
	f.Events();

	// The null field: refused with the same events.
	const u32	anything = 0;
	EXPECT_FALSE(HBO::CInternals::SetField(b.Get(), HBO::NullField(), &anything));
	EXPECT_EQ(f.Events(), Codes({ 0, 2, 3 }));

	// No context: nothing at all.
	PBaseObject	loose = CBindings::m_Handler->CreateObject();
	EXPECT_FALSE(loose->SetField(_Index(loose.Get(), "Positive"), &positive));
	EXPECT_EQ(static_cast<CBindings*>(loose.Get())->m_Accepts, 0u);
	EXPECT_TRUE(f.Events().empty());

	// ApplyDefault goes through assignment; ResetToDefault does not.
	b->m_Categorised = 9.0f;
	EXPECT_TRUE(b->ResetFieldToDefault(_Index(b.Get(), "Categorised")));
	EXPECT_EQ(b->m_Categorised, 2.5f);
	EXPECT_EQ(f.Events(), Codes({ 0, 1, 3 }));
}

TEST(SetField, RefusedChangesAreUndone)
{
	SFixture	f;
	ASSERT_TRUE(f.m_Scope.m_Ok);
	TRefPtr<CBindings>	b = f.New<CBindings>();
	f.Events();
	const bool	on = true;
	b->m_RefuseChange = true;
	EXPECT_FALSE(b->SetField(_Index(b.Get(), "Flag"), &on));
	// The new value was already in the field when the changed callback refused, so this checks
	// that the old one was put back.
	EXPECT_FALSE(b->m_Flag);
	EXPECT_EQ(b->m_Modifies, 0u);		// the changed callback refused first
	EXPECT_EQ(f.Events(), Codes({ 0, 2, 3 }));
	b->m_RefuseChange = false;
	EXPECT_TRUE(b->SetField(_Index(b.Get(), "Flag"), &on));
	EXPECT_EQ(b->m_Modifies, 1u);

	// In place: one assertion, the callbacks on the field itself, events 0 and 1.
	CAssertCounter	asserts;
	const u32	changes = b->m_Changes;
	// The source is the field's own storage, so there is no separate old value to go back to.
	EXPECT_TRUE(b->SetField(_Index(b.Get(), "Flag"), &b->m_Flag));
	EXPECT_EQ(asserts.Count(), 1u);
	EXPECT_EQ(b->m_Changes, changes + 1);
	EXPECT_EQ(f.Events(), Codes({ 0, 1, 3, 0, 1 }));		// the ordinary write, then the in-place one
}

TEST(SetField, LinksKeepReferencersInStep)
{
	SFixture	f;
	ASSERT_TRUE(f.m_Scope.m_Ok);
	TRefPtr<CLinker>	a = f.New<CLinker>(), b = f.New<CLinker>(), c = f.New<CLinker>();
	const HBO::TClassLink<CLinker>	toB(b.Get()), toC(c.Get()), none;
	// Field 0 is m_Link; field 1, used further down, is the array of links.
	ASSERT_TRUE(a->SetField(0, &toB));
	EXPECT_EQ(_CountFor(b.Get(), a.Get()), 1u);

	// Refused: the old target and its count come back, the refused one has no entry.
	a->m_Refuse = true;
	EXPECT_FALSE(a->SetField(0, &toC));
	EXPECT_EQ(a->m_Link.Get(), b.Get());
	EXPECT_EQ(_CountFor(b.Get(), a.Get()), 1u);
	// The whole list is checked because _CountFor would also give 0 for a leftover entry with a
	// zero count.
	EXPECT_EQ(c->Referencers().Count(), 0u);
	a->m_Refuse = false;

	// The same target: count unchanged, callbacks run, events 0, 1, 3.
	f.Events();
	const u32	modifies = a->m_Modifies;
	EXPECT_TRUE(a->SetField(0, &toB));
	EXPECT_EQ(_CountFor(b.Get(), a.Get()), 1u);
	EXPECT_EQ(a->m_Modifies, modifies + 1);
	EXPECT_EQ(f.Events(), Codes({ 0, 1, 3 }));

	// Null: the old target loses its count and a reference.
	const u32	refs = b->RefCount();
	EXPECT_TRUE(a->SetField(0, &none));
	EXPECT_EQ(b->Referencers().Count(), 0u);
	EXPECT_EQ(b->RefCount(), refs - 1);

	// Arrays: {A, A, B} then {B}.
	HBO::TFieldArray<HBO::TClassLink<CLinker>>	aab, justB;
	aab.PushBack(HBO::TClassLink<CLinker>(a.Get()));
	aab.PushBack(HBO::TClassLink<CLinker>(a.Get()));
	aab.PushBack(HBO::TClassLink<CLinker>(b.Get()));
	justB.PushBack(HBO::TClassLink<CLinker>(b.Get()));
	ASSERT_TRUE(c->SetField(1, &aab));
	// Two links from c to a share one entry with a count of 2, while each link holds its own
	// reference. Replacing the array must therefore drop the entry and exactly two references.
	EXPECT_EQ(_CountFor(a.Get(), c.Get()), 2u);
	const u32	aRefs = a->RefCount();
	ASSERT_TRUE(c->SetField(1, &justB));
	EXPECT_EQ(_CountFor(a.Get(), c.Get()), 0u);
	EXPECT_EQ(_CountFor(b.Get(), c.Get()), 1u);
	EXPECT_EQ(a->RefCount(), aRefs - 2);
	// A later removal of a pair that is not recorded does nothing.
	HBO::CInternals::RemoveReferencer(c.Get(), a.Get());
	EXPECT_EQ(a->Referencers().Count(), 0u);
}

TEST(SetField, ArraysAndLocalizedStrings)
{
	SFixture	f;
	ASSERT_TRUE(f.m_Scope.m_Ok);
	TRefPtr<CBindings>	b = f.New<CBindings>();
	HBO::TFieldArray<s32>	values;
	// One bad element in the middle must refuse the whole array, not just that element.
	for (s32 v : { 3, -1, 5 })
		values.PushBack(v);
	EXPECT_FALSE(b->SetField(_Index(b.Get(), "PositiveArray"), &values));
	EXPECT_EQ(b->m_Accepts, 0u);								// refused before the accept callback
	values[1] = 1;
	ASSERT_TRUE(b->SetField(_Index(b.Get(), "PositiveArray"), &values));
	const s32	*storage = b->m_PositiveArray.Data();
	const HBO::TFieldArray<s32>	empty;
	ASSERT_TRUE(b->SetField(_Index(b.Get(), "PositiveArray"), &empty));
	EXPECT_EQ(b->m_PositiveArray.Count(), 0u);
	EXPECT_EQ(b->m_PositiveArray.Data(), storage);				// storage kept

	TRefPtr<CAllTypes>	all = f.New<CAllTypes>();
	HBO::TFieldArray<CBool3>	bools;
	for (int i = 0; i < 3; ++i)
		bools.PushBack(CBool3(true, false, true));
	ASSERT_TRUE(all->SetField(_Index(all.Get(), "ABool3"), &bools));
	// Three elements of 3 bytes make 9, so the capacity fits the count exactly, and the storage is
	// still aligned to 16 although its size is no multiple of that.
	EXPECT_EQ(all->m_ABool3.Capacity() * sizeof(CBool3), 9u);
	EXPECT_EQ(reinterpret_cast<ureg>(all->m_ABool3.Data()) % 16, 0u);

	CStringLocalized	five;
	for (u32 i = 0; i < 5; ++i)
		five.Set(CStringLocalized::MakeTag('a', 'b', char('a' + i)), CStringUnicode::FromAscii("t"));
	all->m_Localized.Set(CStringLocalized::kEnglish, CStringUnicode::FromAscii("old"));
	all->m_Localized.Set(CStringLocalized::MakeTag('f', 'r', 'a'), CStringUnicode::FromAscii("vieux"));
	ASSERT_TRUE(all->SetField(_Index(all.Get(), "Localized"), &five));
	// The two languages set before are replaced, not merged: a merge would give 7 entries.
	EXPECT_EQ(all->m_Localized.Count(), 5u);
	EXPECT_TRUE(all->m_Localized.IsOnHeap());
	EXPECT_EQ(all->m_Localized.Capacity(), 5u);
	// Equal containers show that the copy shares the text instead of duplicating it.
	EXPECT_EQ(all->m_Localized[3].m_Text.Container(), five[3].m_Text.Container());
}

namespace
{
	void	*_NoAlloc(u64, u32, u32) { return nullptr; }
	// Size 0 is a request to free. Any other size fails and leaves the old block untouched, as a
	// failing realloc does, so its owner can keep using it.
	void	*_NoRealloc(void *ptr, u64 size, u32, u32) { if (size == 0) free(ptr); return nullptr; }
	void	_Free(void *ptr, u32) { free(ptr); }
}

TEST(SetField, AValueThatCannotBeCopiedIsRefused)
{
	SFixture	f;
	ASSERT_TRUE(f.m_Scope.m_Ok);
	TRefPtr<CAllTypes>	all = f.New<CAllTypes>();
	CStringLocalized	five;
	// Five entries need heap storage, as the test above shows, so copying them has to allocate.
	// They are built before the hooks go in.
	for (u32 i = 0; i < 5; ++i)
		five.Set(CStringLocalized::MakeTag('a', 'b', char('a' + i)), CStringUnicode::FromAscii("t"));
	all->m_Localized.Set(CStringLocalized::kEnglish, CStringUnicode::FromAscii("kept"));
	f.Events();
	Mem::SHooks	hooks;
	hooks.m_Alloc = &_NoAlloc;
	hooks.m_Realloc = &_NoRealloc;
	hooks.m_Free = &_Free;
	Mem::InstallHooks(hooks);			// nothing can be allocated during the write
	const bool	stored = all->SetField(_Index(all.Get(), "Localized"), &five);
	// The default hooks come back before any check runs, so neither the checks nor the cleanup
	// work without an allocator.
	Mem::InstallHooks(Mem::SHooks());
	EXPECT_FALSE(stored);
	EXPECT_EQ(f.Events(), Codes({ 0, 2, 3 }));
	// The old value must survive the failed copy whole. This is an ASSERT because the next line
	// indexes the first entry.
	ASSERT_EQ(all->m_Localized.Count(), 1u);
	EXPECT_EQ(all->m_Localized[0].m_Language, CStringLocalized::kEnglish);
}
