// What the runtime's log says while a host test listens: every line, of any
// thread, in order.
#pragma once

#include "kr_locks.h"
#include "kr_log.h"

#include <string>

namespace QwHostCheck
{
	class CLogged : public Flarewisp::ILogListener
	{
	public:
		void	Notify(Flarewisp::s32, Flarewisp::u32, const char *text) override
		{
			Flarewisp::CCriticalSectionScope	lock(m_Lock);
			m_Text += text != nullptr ? text : "";
			m_Text += "\n";
		}
		std::string	Text() { Flarewisp::CCriticalSectionScope lock(m_Lock); return m_Text; }

	private:
		Flarewisp::CCriticalSection	m_Lock;
		std::string					m_Text;
	};
}
