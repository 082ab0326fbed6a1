// Shared helpers of the base-object tests: the library boot as a scope, an
// assertion counter, a listener that records every event, and the reflected
// classes the tests declare.
#pragma once

#include "hbo_module.h"
#include "hbo_context.h"
#include "hbo_declaration.h"
#include "hbo_file.h"
#include "kr_assert.h"

#include <string>
#include <vector>

namespace QwHboTest
{
	using namespace Flarewisp;

	// Boots QW-BaseObject (default configuration) for its lifetime.
	class CBaseObjectScope
	{
	public:
		explicit CBaseObjectScope(const CQWBaseObject::Config &config = CQWBaseObject::Config()) { m_Ok = BaseObject::Startup(config); }
		~CBaseObjectScope() { BaseObject::Shutdown(); }
		bool	m_Ok;
	};

	// Counts assertion reports (answered "skip") while it lives.
	class CAssertCounter
	{
	public:
		CAssertCounter();
		~CAssertCounter();
		u32							Count() const;
		std::vector<std::string>	Messages() const;
	private:
		Assert::FHandler	m_Previous;
	};

	struct SEvent
	{
		char			m_Kind;		// 'o' object, 'f' field, 'F' file
		u32				m_Code;
		const void		*m_Subject;	// object or file
		std::string		m_Name;		// field name, or the object event's first path
	};

	class CRecordingListener : public HBO::IContextListener
	{
	public:
		void	OnObjectEvent(HBO::CContext *, const char *path, const char *, CBaseObject *object, u32 event) override { m_Events.push_back(SEvent{ 'o', event, object, path != nullptr ? path : "(null)" }); }
		void	OnFieldEvent(CBaseObject *object, const HBO::CFieldDefinition &field, u32 event) override { m_Events.push_back(SEvent{ 'f', event, object, field.Name() != nullptr ? field.Name() : "" }); }
		void	OnFileEvent(CBaseObjectFile *file, u32 event) override { m_Events.push_back(SEvent{ 'F', event, file, "" }); }

		// Codes of the events of one kind, in order.
		std::vector<u32>	Codes(char kind) const
		{
			std::vector<u32>	codes;
			for (const SEvent &e : m_Events)
				if (e.m_Kind == kind)
					codes.push_back(e.m_Code);
			return codes;
		}
		std::vector<SEvent>	m_Events;
	};

	// A registered file of a context (created empty).
	PBaseObjectFile	NewFile(HBO::CContext *context, const char *path);
}
