#include "ps_effect_progress.h"

namespace Flarewisp
{
	void	SEffectCompilerProgress::AttachTo(SEffectCompilerProgress &parent, float share, const char *label)
	{
		m_Root = parent.Root();
		m_Scale = share * parent.m_Scale;
		m_Offset = parent.Position();
		_Report(label);
	}

	void	SEffectCompilerProgress::SetPrefix(const char *prefix)
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Prefix = prefix;
	}

	static float	_Clamp(float v, float hi)
	{
		return v < 0.0f ? 0.0f : (v > hi ? hi : v);
	}

	void	SEffectCompilerProgress::SetProgress(const char *message, float x)
	{
		{
			CCriticalSectionScope	lock(m_Lock);
			if (x > m_Current)
				m_Current = _Clamp(x, m_Total);
		}
		_Report(message);
	}

	void	SEffectCompilerProgress::AddProgress(const char *message, float dx)
	{
		{
			CCriticalSectionScope	lock(m_Lock);
			m_Current = _Clamp(m_Current + dx, m_Total);
		}
		_Report(message);
	}

	void	SEffectCompilerProgress::AddTotal(float dx)
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Total += dx;
	}

	void	SEffectCompilerProgress::Complete()
	{
		{
			CCriticalSectionScope	lock(m_Lock);
			m_Current = m_Total;
		}
		_Report(nullptr);
		CCriticalSectionScope	lock(m_Lock);
		m_Prefix = CString();
	}

	float	SEffectCompilerProgress::Total() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Total;
	}

	float	SEffectCompilerProgress::Current() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Current;
	}

	float	SEffectCompilerProgress::Position() const
	{
		CCriticalSectionScope	lock(m_Lock);
		const float	ratio = m_Total > 0.0f ? m_Current / m_Total : 0.0f;
		return m_Offset + m_Scale * ratio;
	}

	void	SEffectCompilerProgress::_Report(const char *message)
	{
		const SEffectCompilerProgress	*root = Root();
		if (IsCancelled() || root->m_Report == nullptr)
			return;
		const float	position = Position();
		CString		text;
		{
			CCriticalSectionScope	lock(m_Lock);
			if (message != nullptr && message[0] != '\0')
				text = m_Prefix.Empty() ? CString(message) : CString::Format("%s%s", m_Prefix.Str(), message);
		}
		root->m_Report(root->m_User, text.Str(), position);
	}
}
