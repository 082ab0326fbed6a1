// Bound callbacks and the broadcast walk that lists of them share.
//
// TBoundCallback: a receiver object and a trampoline that calls one of its
// methods (or a free function with a context pointer). Two callbacks are the
// same when both words are; a callback without a trampoline is unset.
//
// BoundCallbacks::Broadcast calls every callback of a list once, even while
// the callbacks change the list:
// - while the list's change stamp stays the same the list is walked by
//   index, up to 16 entries copied per read scope, the stamp re-read before
//   each call of a copied batch (so an entry appended meanwhile is reached);
// - once the stamp moved, the next callback is the first entry, in list
//   order, that this broadcast has not called yet (a removed entry is not
//   reached, a moved one is not called twice);
// - the record of called entries holds 16 in place and is reserved up front
//   for longer lists; when it cannot grow, the broadcast stops rather than
//   risk calling a callback twice;
// - an unset entry ends the broadcast.
//
// The list describes itself through a source (see TCallbackChain and the
// render helpers' TCallbackList):
//   typedef ... CReadScope;                 // constructed from the source: a lock, or nothing
//   u32   _Stamp() const;                   // the change stamp, read outside the scope too
//   u32   _SizeHint() const;                // the entry count, read outside the scope
//   u32   _Count() const;                   // under the scope
//   const TBoundCallback<...> &_At(u32) const;  // under the scope
#pragma once

#include "kr_types.h"
#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	template<typename... _Args>
	struct TBoundCallback
	{
		typedef void	(*FCall)(void *object, _Args... args);

		void	*m_Object = nullptr;
		FCall	m_Call = nullptr;

		bool	IsSet() const { return m_Call != nullptr; }
		bool	operator==(const TBoundCallback &o) const { return m_Object == o.m_Object && m_Call == o.m_Call; }
		void	operator()(_Args... args) const { m_Call(m_Object, args...); }

		// The callback calling `_Method` on `object`.
		template<typename T, void (T::*_Method)(_Args...)>
		static TBoundCallback	Make(T *object)
		{
			return TBoundCallback{ object, [](void *o, _Args... args) { (static_cast<T*>(o)->*_Method)(args...); } };
		}
		// A free function with its own context pointer.
		static TBoundCallback	Make(void *object, FCall call) { return TBoundCallback{ object, call }; }
	};

	namespace BoundCallbacks
	{
		// The callbacks one broadcast has called, in place up to kLocalCalled,
		// and room behind them for the entries about to be called.
		template<typename _Callback>
		class TCalledRecord : public CNonCopyable
		{
		public:
			static constexpr u32	kLocalCalled = 16;

			~TCalledRecord()
			{
				if (m_Data != m_Local)
					Mem::_RawFree(m_Data);
			}

			_Callback	*Tail() { return m_Data + m_Count; }
			u32			Room() const { return m_Capacity - m_Count; }
			void		Commit(u32 count) { m_Count += count; }

			// Room for `count` entries in all; `inFlight` entries behind the
			// recorded ones (a batch not called yet) move along.
			bool	Reserve(u32 count, u32 inFlight = 0)
			{
				if (count <= m_Capacity)
					return true;
				_Callback	*data = static_cast<_Callback*>(Mem::_RawAlloc(u64(count) * sizeof(_Callback)));
				if (data == nullptr)
					return false;
				memcpy(static_cast<void*>(data), m_Data, (u64(m_Count) + inFlight) * sizeof(_Callback));
				if (m_Data != m_Local)
					Mem::_RawFree(m_Data);
				m_Data = data;
				m_Capacity = count;
				return true;
			}

			// The arrays' growth rule.
			bool	Grow()
			{
				const u64	needed = u64(m_Count) + 1;
				const u64	grown = needed + (needed + 1) / 2 + 9;
				return grown <= 0xFFFFFFFFu && Reserve(u32(grown));
			}

			bool	Contains(const _Callback &cb) const
			{
				for (u32 i = 0; i < m_Count; ++i)
				{
					if (m_Data[i] == cb)
						return true;
				}
				return false;
			}

		private:
			alignas(_Callback) u8	m_LocalBytes[kLocalCalled * sizeof(_Callback)];		// not cleared: only what is written is read
			_Callback	*const m_Local = reinterpret_cast<_Callback*>(m_LocalBytes);
			_Callback	*m_Data = m_Local;
			u32			m_Count = 0;
			u32			m_Capacity = kLocalCalled;
		};

		static constexpr u32	kBatch = 16;

		// Under the read scope: up to kBatch entries from `first`, at most `room`.
		template<typename _Source, typename _Callback>
		u32		_CopyBatch(const _Source &source, u32 first, _Callback *out, u32 room)
		{
			const u32	count = source._Count();
			const u32	limit = room < kBatch ? room : kBatch;
			u32			n = 0;
			for (u32 i = first; i < count && n < limit; ++i)
				out[n++] = source._At(i);
			return n;
		}

		// Under the read scope: the first entry not called yet, into `out`.
		template<typename _Source, typename _Callback>
		u32		_FindUncalled(const _Source &source, const TCalledRecord<_Callback> &called, _Callback *out)
		{
			for (u32 i = 0; i < source._Count(); ++i)
			{
				if (!called.Contains(source._At(i)))
				{
					out[0] = source._At(i);
					return 1;
				}
			}
			return 0;
		}

		template<typename _Callback, typename _Source, typename... _Args>
		void	Broadcast(const _Source &source, _Args... args)
		{
			typedef typename _Source::CReadScope	CReadScope;
			// The record of called entries doubles as the batch: while the stamp
			// holds, the entries are walked by index, copied a batch per scope
			// straight behind the recorded ones, and counted as recorded once
			// called.
			TCalledRecord<_Callback>	called;
			u32		stamp;
			u32		count;
			u32		batch;
			{
				CReadScope	scope(source);
				stamp = source._Stamp();
				count = source._Count();
				batch = _CopyBatch(source, 0, called.Tail(), called.Room());
			}
			if (batch == 0 || !called.Reserve(count, batch))
				return;
			u32		next = 0;
			for (;;)
			{
				const _Callback	*cbs = called.Tail();
				u32		done = 0;
				while (done < batch)
				{
					if (done != 0 && source._Stamp() != stamp)
						break;
					if (!cbs[done].IsSet())
						return;
					cbs[done](args...);
					++done;
				}
				called.Commit(done);
				next += done;
				// The end of an unchanged list, seen outside the scope (an entry
				// another thread is adding just now is its race to win).
				if (source._Stamp() == stamp && source._SizeHint() <= next)
					return;
				if (called.Room() == 0)
				{
					// A full record grows only when there is more to call; one that
					// cannot grow ends the broadcast, so that nobody is called twice.
					bool	more = false;
					{
						CReadScope	scope(source);
						if (source._Stamp() == stamp)
							more = next < source._Count();
						else
						{
							_Callback	probe;
							more = _FindUncalled(source, called, &probe) != 0;
						}
					}
					if (!more || !called.Grow())
						return;
				}
				CReadScope	scope(source);
				if (source._Stamp() == stamp)
					batch = _CopyBatch(source, next, called.Tail(), called.Room());
				else
					batch = _FindUncalled(source, called, called.Tail());
				if (batch == 0)
					return;
			}
		}
	}
}
