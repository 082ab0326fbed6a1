// The atlas resource handler (the kernel's cached-handler skeleton over atlas
// files) and the rectangle-list module. Reading and parsing run outside the
// handler's lock, and so do the reload listeners, so a listener may take
// locks of its own or call back into the handler.
#include "ge_rectangle_list.h"
#include "ge_revududuzu.h"

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	TRefPtr<CRectangleList>	SRectangleListResourceTraits::LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages)
	{
		TRefPtr<CRectangleList>	list = Mem::New<CRectangleList>();
		if (list == nullptr || !CRectangleList::LoadFromFile(fileSystem, path, *list, messages))
			return nullptr;
		return list;
	}

	u32		SRectangleListResourceTraits::LogClass() { return Revududuzu::RectangleListLogClass(); }

	//----------------------------------------------------------------------------
	// The module.

	namespace
	{
		class CRectangleListInternals : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			CRectangleListInternals() : TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|RectangleList") {}

			CResourceHandlerRectangleList	*m_Handler = nullptr;

		private:
			bool	_Startup(const Config &config) override
			{
				m_Handler = Mem::New<CResourceHandlerRectangleList>();
				if (m_Handler == nullptr || !m_Handler->Setup())
					return false;
				CResourceManager	*manager = CResourceManager::Instance();
				return manager == nullptr || manager->Mapper().RegisterHandler<CRectangleList>(m_Handler);
			}

			void	_Shutdown() override
			{
				if (m_Handler == nullptr)
					return;
				CResourceManager	*manager = CResourceManager::Instance();
				if (manager != nullptr)
					manager->Mapper().UnregisterHandler<CRectangleList>(m_Handler);
				Mem::Delete(m_Handler);
				m_Handler = nullptr;
			}
		};

		CRectangleListInternals	g_RectangleListInternals;
	}

	namespace Revududuzu
	{
		CRevududuzuModule				&RectangleListModule() { return g_RectangleListInternals; }
		u32								RectangleListLogClass() { return g_RectangleListInternals.LogClass(); }
		CResourceHandlerRectangleList	*RectangleListHandler() { return g_RectangleListInternals.m_Handler; }
	}
}
