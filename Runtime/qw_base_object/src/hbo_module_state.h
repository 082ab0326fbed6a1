// Process-wide state of the object model, shared by its units.
#pragma once

#include "hbo_handler.h"
#include "kr_containers_hash.h"

namespace Flarewisp
{
	namespace HBO
	{
		class CContext;
		class ISerializer;

		typedef THashMap<CString, CHandler*>	CHandlerMap;

		// The live-object count, spread over cache lines so that threads that
		// create and release objects at once do not contend on one word. Each
		// thread adds to its own shard; the count is the wrapping sum.
		class CLiveObjectCounter
		{
		public:
			static constexpr u32	kShards = 16;
			void	Add(u32 delta) { __atomic_add_fetch(&m_Shards[_Shard()].m_Value, delta, __ATOMIC_RELAXED); }
			u32		Sum() const
			{
				u32	sum = 0;
				for (const SShard &s : m_Shards)
					sum += __atomic_load_n(&s.m_Value, __ATOMIC_RELAXED);
				return sum;
			}
			void	Reset() { for (SShard &s : m_Shards) __atomic_store_n(&s.m_Value, 0u, __ATOMIC_RELAXED); }

		private:
			struct alignas(64) SShard { u32 m_Value = 0; };
			static u32	_Shard()
			{
				static u32				s_Next = 0;
				static thread_local u32	t_Shard = __atomic_fetch_add(&s_Next, 1u, __ATOMIC_RELAXED) % kShards;
				return t_Shard;
			}
			SShard	m_Shards[kShards];
		};

		struct SModuleState
		{
			u32					m_LogClass = kInvalidIndex;
			bool				m_Started = false;
			CContext			*m_DefaultContext = nullptr;
			CHandlerMap			*m_Handlers = nullptr;
			TArray<ISerializer*>	m_Serializers;
			u32					m_RegisteredFiles = 0;	// atomic
		};

		SModuleState	&ModuleState();
		// Constant-initialised: every constructor and destructor touches it.
		extern CLiveObjectCounter	g_LiveObjects;
	}
}
