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
// Owners skip broadcasting lists that are Empty() (one relaxed read).
#pragma once

#include "kr_types.h"
#include "kr_mem.h"
#include "kr_locks.h"
#include "kr_containers_array.h"

#include <atomic>
#include <cstring>

namespace Flarewisp
{
	template<typename _Arg>
	class TCallbackChain : public CNonCopyable
	{
	public:
		typedef void	(*FCall)(void *object, _Arg arg);

		struct SCallback
		{
			void	*m_Object = nullptr;
			FCall	m_Call = nullptr;

			bool	operator==(const SCallback &o) const { return m_Object == o.m_Object && m_Call == o.m_Call; }
		};

		static constexpr u32	kLocalCalled = 16;

		// The callback calling `_Method` on `object`.
		template<typename T, void (T::*_Method)(_Arg)>
		static SCallback	Make(T *object)
		{
			return SCallback{ object, [](void *o, _Arg arg) { (static_cast<T*>(o)->*_Method)(arg); } };
		}

		// A free function with its own context pointer.
		static SCallback	Make(void *object, FCall call) { return SCallback{ object, call }; }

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
			m_List.Clear();
			m_Size.store(0, std::memory_order_release);
			m_Removals.fetch_add(1, std::memory_order_release);
		}

		void	Broadcast(_Arg arg) const
		{
			// The record of called entries doubles as the batch: while no
			// removal happened the entries are walked by index, copied a batch
			// per lock straight behind the recorded ones, and counted as
			// recorded once called. The removal count, re-read before each call
			// of a batch, tells when the rest of the batch may be stale; the
			// following picks then search the list for what was not called.
			SCalled	called;
			u32		removals;
			u32		count;
			u32		batch;
			{
				TReadLockScope<CMWMRSpinLock>	scope(m_Lock);
				removals = m_Removals.load(std::memory_order_relaxed);
				count = m_List.Count();
				batch = _CopyBatch(0, called.Tail(), called.Room());
			}
			if (batch == 0 || !called.Reserve(count, batch))
				return;
			u32		next = 0;
			for (;;)
			{
				const SCallback	*cbs = called.Tail();
				u32		done = 0;
				while (done < batch)
				{
					if (done != 0 && m_Removals.load(std::memory_order_acquire) != removals)
						break;
					cbs[done].m_Call(cbs[done].m_Object, arg);
					++done;
				}
				called.Commit(done);
				next += done;
				// The end of an unchanged list, seen without the lock (an entry
				// another thread is adding just now is its race to win).
				if (m_Removals.load(std::memory_order_acquire) == removals && m_Size.load(std::memory_order_acquire) <= next)
					return;
				if (called.Room() == 0)
				{
					// A full record grows (outside the lock) only when there is
					// more to call; one that cannot grow ends the broadcast, so
					// that nobody is called twice.
					bool	more = false;
					{
						TReadLockScope<CMWMRSpinLock>	scope(m_Lock);
						if (m_Removals.load(std::memory_order_relaxed) == removals)
							more = next < m_List.Count();
						else
							for (u32 i = 0; i < m_List.Count() && !more; ++i)
								more = !called.Contains(m_List[i]);
					}
					if (!more || !called.Grow())
						return;
				}
				TReadLockScope<CMWMRSpinLock>	scope(m_Lock);
				if (m_Removals.load(std::memory_order_relaxed) == removals)
					batch = _CopyBatch(next, called.Tail(), called.Room());
				else
				{
					batch = 0;
					for (u32 i = 0; i < m_List.Count(); ++i)
					{
						if (!called.Contains(m_List[i]))
						{
							called.Tail()[0] = m_List[i];
							batch = 1;
							break;
						}
					}
				}
				if (batch == 0)
					return;
			}
		}

		void	operator()(_Arg arg) const { Broadcast(arg); }

	private:
		static constexpr u32	kBatch = 16;

		// Under the read lock: up to kBatch entries from `first`, at most `room`.
		u32		_CopyBatch(u32 first, SCallback *out, u32 room) const
		{
			const u32	count = m_List.Count();
			const u32	limit = room < kBatch ? room : kBatch;
			u32			n = 0;
			for (u32 i = first; i < count && n < limit; ++i)
				out[n++] = m_List[i];
			return n;
		}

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
					m_Size.store(m_List.Count(), std::memory_order_release);
					m_Removals.fetch_add(1, std::memory_order_release);
					return true;
				}
			}
			return false;
		}

		// The callbacks one broadcast has called, in place up to kLocalCalled,
		// and room behind them for the entries about to be called.
		class SCalled : public CNonCopyable
		{
		public:
			~SCalled()
			{
				if (m_Data != m_Local)
					Mem::_RawFree(m_Data);
			}

			SCallback	*Tail() { return m_Data + m_Count; }
			u32			Room() const { return m_Capacity - m_Count; }
			void		Commit(u32 count) { m_Count += count; }

			// Room for `count` entries in all; `inFlight` entries behind the
			// recorded ones (a batch not called yet) move along.
			bool	Reserve(u32 count, u32 inFlight = 0)
			{
				if (count <= m_Capacity)
					return true;
				SCallback	*data = static_cast<SCallback*>(Mem::_RawAlloc(u64(count) * sizeof(SCallback)));
				if (data == nullptr)
					return false;
				memcpy(static_cast<void*>(data), m_Data, (u64(m_Count) + inFlight) * sizeof(SCallback));
				if (m_Data != m_Local)
					Mem::_RawFree(m_Data);
				m_Data = data;
				m_Capacity = count;
				return true;
			}

			// The list's growth rule.
			bool	Grow()
			{
				const u64	needed = u64(m_Count) + 1;
				const u64	grown = needed + (needed + 1) / 2 + 9;
				return grown <= 0xFFFFFFFFu && Reserve(u32(grown));
			}

			bool	Contains(const SCallback &cb) const
			{
				for (u32 i = 0; i < m_Count; ++i)
				{
					if (m_Data[i] == cb)
						return true;
				}
				return false;
			}

		private:
			alignas(SCallback) u8	m_LocalBytes[kLocalCalled * sizeof(SCallback)];		// not cleared: only what is written is read
			SCallback	*const m_Local = reinterpret_cast<SCallback*>(m_LocalBytes);
			SCallback	*m_Data = m_Local;
			u32			m_Count = 0;
			u32			m_Capacity = kLocalCalled;
		};

		TArray<SCallback>		m_List;
		mutable CMWMRSpinLock	m_Lock;
		// Written under the write lock; read without it by Empty() and by
		// broadcasts between the calls of a batch.
		std::atomic<u32>		m_Removals{0};
		std::atomic<u32>		m_Size{0};		// m_List's count
	};
}
