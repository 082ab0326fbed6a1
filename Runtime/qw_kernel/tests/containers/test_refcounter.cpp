// Reference counting: TRefPtr assignment rules, destruction on the releasing
// thread, and the destruction notification.
#include "kr_refcounter.h"
#include "kr_mem.h"
#include "kr_containers_array.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	struct SEvents
	{
		std::atomic<int>		m_Destroyed{0};
		std::thread::id			m_DestroyedOn;
	};

	class CCounted : public CRefCountedObject
	{
	public:
		explicit CCounted(SEvents *events) : m_Events(events) {}
		~CCounted() override
		{
			m_Events->m_DestroyedOn = std::this_thread::get_id();
			++m_Events->m_Destroyed;
		}
	private:
		SEvents	*m_Events;
	};
	typedef TRefPtr<CCounted>	PCounted;

	class CNotified : public CRefCountedObjectWithDestructionNotification
	{
	public:
		int		m_LastReleases = 0;
	protected:
		void	_OnLastRelease() override { ++m_LastReleases; }	// pooled: stays alive
	};
}

TEST(RefPtr, AssignmentRulesKeepCountsRight)
{
	SEvents	events;
	CCounted	*object = Mem::New<CCounted>(&events);
	ASSERT_NE(object, nullptr);
	EXPECT_TRUE(Mem::AllocUnitOf(object).IsObject());
	EXPECT_EQ(object->RefCount(), 0u);
	{
		PCounted	a = object;
		EXPECT_EQ(object->RefCount(), 1u);
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wself-assign-overloaded"
#endif
		a = a;								// itself
#ifdef __clang__
#pragma clang diagnostic pop
#endif
		a = object;							// the same object through a raw pointer
		PCounted	b = a;
		a = b;								// another pointer to the same object
		EXPECT_EQ(object->RefCount(), 2u);
		EXPECT_EQ(events.m_Destroyed, 0);
		PCounted	c = std::move(b);
		EXPECT_EQ(b, nullptr);
		EXPECT_EQ(object->RefCount(), 2u);
		c = nullptr;
		EXPECT_EQ(object->RefCount(), 1u);
	}
	EXPECT_EQ(events.m_Destroyed, 1);
}

TEST(RefPtr, ReassignmentAddsBeforeReleasing)
{
	// The new object is reachable only through the old one: releasing first
	// would destroy it before it is taken.
	struct CNode : public CRefCountedObject
	{
		TRefPtr<CNode>	m_Next;
	};
	CNode	*first = Mem::New<CNode>();
	CNode	*second = Mem::New<CNode>();
	TRefPtr<CNode>	p = first;
	first->m_Next = second;
	p = first->m_Next.Get();
	ASSERT_EQ(p.Get(), second);
	EXPECT_EQ(second->RefCount(), 1u);
	p = p->m_Next;	// null
	EXPECT_EQ(p, nullptr);
}

TEST(RefPtr, LastReleaseOnAnotherThreadDestroysThere)
{
	SEvents		events;
	PCounted	shared = Mem::New<CCounted>(&events);
	std::vector<PCounted>	copies(8, shared);
	shared = nullptr;	// only the workers hold it now
	std::vector<std::thread>	threads;
	for (PCounted &copy : copies)
	{
		threads.emplace_back([copy = std::move(copy)]() mutable
		{
			for (int i = 0; i < 1000; ++i)
			{
				PCounted	extra = copy;
				extra = nullptr;
			}
			copy = nullptr;
		});
	}
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(events.m_Destroyed, 1);
	EXPECT_NE(events.m_DestroyedOn, std::this_thread::get_id());
}

TEST(RefPtr, DestructionNotificationReplacesTheFree)
{
	CNotified	object;		// not heap memory: must not be freed
	{
		TRefPtr<CNotified>	a = &object;
		TRefPtr<CNotified>	b = a;
	}
	EXPECT_EQ(object.m_LastReleases, 1);
	EXPECT_EQ(object.RefCount(), 0u);
	{
		TRefPtr<CNotified>	again = &object;
	}
	EXPECT_EQ(object.m_LastReleases, 2);
}

TEST(RefPtr, ArraysOfReferencesGrowByReallocAndReleaseOnClear)
{
	static_assert(TIsBitwiseRelocatable<PCounted>::value);
	SEvents	events;
	{
		TArray<PCounted>	array;
		for (int i = 0; i < 40; ++i)	// several growths, each a plain reallocation
			ASSERT_EQ(array.PushBack(PCounted(Mem::New<CCounted>(&events))), u32(i));
		for (const PCounted &p : array)
			ASSERT_EQ(p->RefCount(), 1u);
		PCounted	kept = array[7];
		array.RemoveUnordered(0);
		EXPECT_EQ(events.m_Destroyed, 1);
		array.Clear();
		EXPECT_EQ(events.m_Destroyed, 39);
		EXPECT_EQ(kept->RefCount(), 1u);
		for (int i = 0; i < 3; ++i)
			array.PushBack(kept);
		EXPECT_EQ(kept->RefCount(), 4u);
	}
	EXPECT_EQ(events.m_Destroyed, 40);
}
