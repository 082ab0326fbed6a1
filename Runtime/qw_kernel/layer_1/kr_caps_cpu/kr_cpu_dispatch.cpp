/*
 * Keeps a linked list of dispatch tables and runs each one's select callback when a capability
 * record is bound or unbound. A table constructed while a record is bound gets bound at once; an
 * earlier one waits in the list for BindDispatchTables. Binding also hooks the table to the
 * record's features-changed delegate. The list, the current record and the binding of each table
 * change only under one write lock.
 */
#include "kr_cpu_dispatch.h"
#include "kr_locks.h"

namespace Flarewisp
{
	namespace CPU
	{
		// The registered tables, newest first, and the record they are bound to.
		// Constant-initialised, so tables may register from any static constructor.
		struct SDispatchTables
		{
			static void	Bind(CDispatchTable &table, CCaps *caps)
			{
				table.m_BoundTo = caps;
				if (caps != nullptr)
					caps->AddFeaturesChangedDelegate(CCaps::MakeDelegate<CDispatchTable, &CDispatchTable::_OnFeaturesChanged>(&table));
				table.m_Select(caps);
			}

			static void	Unbind(CDispatchTable &table)
			{
				if (table.m_BoundTo != nullptr)
					table.m_BoundTo->RemoveFeaturesChangedDelegate(CCaps::MakeDelegate<CDispatchTable, &CDispatchTable::_OnFeaturesChanged>(&table));
				table.m_BoundTo = nullptr;
				// The callback has to accept null, since each unbind passes it one.
				table.m_Select(nullptr);
			}

			static void	BindAll(CCaps *caps)
			{
				// The record is stored and the list walked under one lock, so a table constructed
				// meanwhile is either met by this walk or binds itself in its constructor, never
				// both.
				TWriteLockScope<CMWMRSpinLock>	scope(s_Lock);
				s_Caps = caps;
				for (CDispatchTable *t = s_First; t != nullptr; t = t->m_Next)
					Bind(*t, caps);
			}

			static void	UnbindAll()
			{
				TWriteLockScope<CMWMRSpinLock>	scope(s_Lock);
				s_Caps = nullptr;
				for (CDispatchTable *t = s_First; t != nullptr; t = t->m_Next)
					Unbind(*t);
			}

			static constinit CMWMRSpinLock	s_Lock;
			static constinit CDispatchTable	*s_First;
			static constinit CCaps			*s_Caps;
		};

		constinit CMWMRSpinLock		SDispatchTables::s_Lock;
		constinit CDispatchTable	*SDispatchTables::s_First = nullptr;
		constinit CCaps				*SDispatchTables::s_Caps = nullptr;

		CDispatchTable::CDispatchTable(CbSelect select)
		:	m_Select(select)
		{
			TWriteLockScope<CMWMRSpinLock>	scope(SDispatchTables::s_Lock);
			m_Next = SDispatchTables::s_First;
			SDispatchTables::s_First = this;
			if (SDispatchTables::s_Caps != nullptr)
				SDispatchTables::Bind(*this, SDispatchTables::s_Caps);
		}

		CDispatchTable::~CDispatchTable()
		{
			TWriteLockScope<CMWMRSpinLock>	scope(SDispatchTables::s_Lock);
			// Walks the links instead of the tables, so removing the head needs no special case:
			// link then points at s_First itself.
			for (CDispatchTable **link = &SDispatchTables::s_First; *link != nullptr; link = &(*link)->m_Next)
			{
				if (*link == this)
				{
					*link = m_Next;
					break;
				}
			}
			// Without this the record would keep a delegate aimed at a destroyed table.
			if (m_BoundTo != nullptr)
				m_BoundTo->RemoveFeaturesChangedDelegate(CCaps::MakeDelegate<CDispatchTable, &CDispatchTable::_OnFeaturesChanged>(this));
		}

		void	CDispatchTable::Refresh() const
		{
			m_Select(Caps());
		}

		namespace Internal
		{
			void	BindDispatchTables(CCaps *caps) { SDispatchTables::BindAll(caps); }
			void	UnbindDispatchTables() { SDispatchTables::UnbindAll(); }
		}
	}
}
