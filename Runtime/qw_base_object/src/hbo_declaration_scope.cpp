#include "hbo_internals.h"
#include "kr_locks.h"

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// One declaration at a time in the process. The flag mirrors "a
			// declaration is open" so that constructors outside a declaration
			// read one atomic and take no lock.
			struct SDeclarationScope
			{
				CCriticalSection	m_Lock;
				CHandler			*m_Handler = nullptr;
				SDeclarationScope	*m_Open = nullptr;
				bool				m_OpenFlag = false;	// atomic
			};

			SDeclarationScope	g_Scope;
		}

		void	CInternals::BeginClassDeclaration(CHandler *handler)
		{
			g_Scope.m_Lock.Lock();
			handler->_SetRegistering(true);
			g_Scope.m_Handler = handler;
			g_Scope.m_Open = &g_Scope;
			__atomic_store_n(&g_Scope.m_OpenFlag, true, __ATOMIC_RELEASE);
		}

		bool	CInternals::IsDeclaringClass()
		{
			if (!__atomic_load_n(&g_Scope.m_OpenFlag, __ATOMIC_ACQUIRE))
				return false;
			// Open somewhere: the declaring thread passes (recursive lock), any
			// other waits for the end and then sees it closed.
			g_Scope.m_Lock.Lock();
			const bool	open = g_Scope.m_Open != nullptr;
			g_Scope.m_Lock.Unlock();
			return open;
		}

		bool	CInternals::PushClassDefinition(CClassDefinition *classDef, CHandler *handler, const void *object)
		{
			CHandler	*open = g_Scope.m_Handler;
			if (open == nullptr)
				return false;
			return open->_AddClassDeclaration(SClassChainEntry(classDef, handler, object));
		}

		CClassDefinition	*CInternals::EndClassDefinition()
		{
			CHandler	*open = g_Scope.m_Handler;
			if (open == nullptr)
				return nullptr;
			const TMemoryView<const SClassChainEntry>	chain = open->ClassChain();
			if (chain.Count() == 0 || chain[0].m_ClassDefinition == nullptr)
				return nullptr;
			CClassDefinition	*def = chain[0].m_ClassDefinition;
			const CClassDefinition	*base = chain.Count() > 1 ? chain[1].m_ClassDefinition : nullptr;
			def->_CompleteFrom(base);
			return def->Failed() ? nullptr : def;
		}

		void	CInternals::EndClassDeclaration(const void *prototype)
		{
			CHandler	*open = g_Scope.m_Handler;
			if (open != nullptr)
				open->_FinalizeHandler(prototype);
			g_Scope.m_Handler = nullptr;
			g_Scope.m_Open = nullptr;
			__atomic_store_n(&g_Scope.m_OpenFlag, false, __ATOMIC_RELEASE);
			if (open != nullptr)
				open->_SetRegistering(false);
			g_Scope.m_Lock.Unlock();
		}
	}
}
