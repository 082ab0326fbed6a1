// TCallbackChain: the kernel's listener list.
//
// A list of callbacks (a receiver object and a function calling one of its
// methods) that a broadcast calls with one argument. Adding and removing take
// the write side of a CMWMRSpinLock; a broadcast takes the read side only
// while it picks the next callbacks, never while it calls one, so callbacks
// may add and remove callbacks (themselves included) while a broadcast runs,
// from the broadcasting thread or any other.
//
// Per broadcast:
// - every callback is called at most once;
// - callbacks appended during the broadcast are called when it reaches them;
// - a callback removed before the broadcast reaches it is not called.
//
// Remove moves the last entry into the freed slot (the order of the list
// changes); RemoveKeepOrder shifts the later entries down instead, for lists
// whose listeners must keep their calling order. Either way a running
// broadcast can no longer walk the list by index. Each removal bumps a
// counter (a removal of a callback that is not there changes nothing): while
// it is unchanged the broadcast walks by index, copying up to 16 entries per
// lock and re-reading the counter before each call; after a change it takes
// the first entry, in list order, that it has not called yet. The record of
// called entries holds 16 entries in place (a broadcast of up to 16
// allocates nothing); longer lists use the heap, and a broadcast that cannot
// record a call stops rather than risk calling a callback twice.
//
// The walk is BoundCallbacks::Broadcast (kr_bound_callback.h), which the
// render helpers' lock-free callback lists share.
//
// Owners skip broadcasting lists that are Empty() (one relaxed read).
//
// A list left empty (by its last removal or Clear) frees its storage: the
// process-wide lists that libraries fill at start-up and empty at shutdown
// hold no memory once their library is shut down.
#pragma once

#include "kr_types.h"
#include "kr_mem.h"
#include "kr_locks.h"
#include "kr_containers_array.h"
#include "kr_bound_callback.h"

#include <atomic>

namespace Flarewisp
{
	template<typename _Arg>
	class TCallbackChain : public CNonCopyable
	{
	public:
		typedef TBoundCallback<_Arg>			SCallback;
		typedef typename SCallback::FCall	FCall;

		static constexpr u32	kLocalCalled = BoundCallbacks::TCalledRecord<SCallback>::kLocalCalled;

		// The callback calling `_Method` on `object`.
		template<typename T, void (T::*_Method)(_Arg)>
		static SCallback	Make(T *object) { return SCallback::template Make<T, _Method>(object); }

		// A free function with its own context pointer.
		static SCallback	Make(void *object, FCall call) { return SCallback::Make(object, call); }

		TCallbackChain() = default;
		~TCallbackChain() = default;

		// False when the list cannot grow.
		bool	Add(const SCallback &callback)
		{
			TWriteLockScope<CMWMRSpinLock>	scope(m_Lock);
			const bool	added = m_List.PushBack(callback) != kInvalidIndex;
			m_Size.store(m_List.Count(), std::memory_order_release);
			return added;
		}

		// Removes the last entry equal to `callback`, the last entry taking its
		// place; false (nothing changes) when there is none.
		bool	Remove(const SCallback &callback) { return _Remove(callback, false); }
		// The same, the later entries moving down in order.
		bool	RemoveKeepOrder(const SCallback &callback) { return _Remove(callback, true); }

		bool	Contains(const SCallback &callback) const
		{
			TReadLockScope<CMWMRSpinLock>	scope(m_Lock);
			return m_List.Contains(callback);
		}

		u32		Count() const
		{
			TReadLockScope<CMWMRSpinLock>	scope(m_Lock);
			return m_List.Count();
		}

		// One read, no lock: a hint for skipping a broadcast nobody listens to.
		bool	Empty() const { return m_Size.load(std::memory_order_relaxed) == 0; }

		// Drops every callback (counts as a removal for running broadcasts).
		void	Clear()
		{
			TWriteLockScope<CMWMRSpinLock>	scope(m_Lock);
			m_List.Clean();
			m_Size.store(0, std::memory_order_release);
			m_Removals.fetch_add(1, std::memory_order_release);
		}

		void	Broadcast(_Arg arg) const { BoundCallbacks::Broadcast<SCallback>(*this, arg); }

		void	operator()(_Arg arg) const { Broadcast(arg); }

		// What the broadcast walk (kr_bound_callback.h) reads: the read side of
		// the lock, the removal count as the change stamp.
		struct CReadScope : public TReadLockScope<CMWMRSpinLock>
		{
			explicit CReadScope(const TCallbackChain &chain) : TReadLockScope<CMWMRSpinLock>(chain.m_Lock) {}
		};
		u32		_Stamp() const { return m_Removals.load(std::memory_order_acquire); }
		u32		_SizeHint() const { return m_Size.load(std::memory_order_acquire); }
		u32		_Count() const { return m_List.Count(); }
		const SCallback	&_At(u32 i) const { return m_List[i]; }

	private:
		bool	_Remove(const SCallback &callback, bool keepOrder)
		{
			TWriteLockScope<CMWMRSpinLock>	scope(m_Lock);
			const u32	count = m_List.Count();
			for (u32 i = count; i-- > 0; )
			{
				if (m_List[i] == callback)
				{
					if (keepOrder)
						m_List.Remove(i);
					else
					{
						m_List[i] = m_List[count - 1];
						m_List.PopBack();
					}
					if (m_List.Empty())
						m_List.Clean();
					m_Size.store(m_List.Count(), std::memory_order_release);
					m_Removals.fetch_add(1, std::memory_order_release);
					return true;
				}
			}
			return false;
		}

		TArray<SCallback>		m_List;
		mutable CMWMRSpinLock	m_Lock;
		// Written under the write lock; read without it by Empty() and by
		// broadcasts between the calls of a batch.
		std::atomic<u32>		m_Removals{0};
		std::atomic<u32>		m_Size{0};		// m_List's count
	};
}
