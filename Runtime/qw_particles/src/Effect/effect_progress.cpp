// SEffectCompilerProgress: updates, reports and the tree's binding.
#include "ps_effect_progress.h"

namespace Flarewisp
{
	namespace
	{
		// NaN clamps to the low end.
		float	_Clamp(float v, float lo, float hi)
		{
			// Every comparison with a NaN is false, so a NaN v falls straight to lo. The order of
			// the two tests matters for that.
			return v > lo ? (v < hi ? v : hi) : lo;
		}

		// Maps progress into the slice of the whole that a node covers. With current 1, total 4,
		// scale 0.5 and offset 0.25 the result is 0.25 * 0.5 + 0.25 = 0.375. A zero total is
		// tolerated: 0/0 is NaN and clamps to 0, a positive current gives infinity and clamps to
		// 1.
		float	_Fraction(float current, float total, float scale, float offset)
		{
			return _Clamp(current / total, 0.0f, 1.0f) * scale + offset;
		}
	}

	SEffectCompilerProgress::~SEffectCompilerProgress()
	{
		// May still report, which walks up m_Parent and calls the callback, so a parent has to
		// outlive its children.
		Complete();
	}

	SEffectCompilerProgress	*SEffectCompilerProgress::Root()
	{
		SEffectCompilerProgress	*node = this;
		while (node->m_Parent != nullptr)
			node = node->m_Parent;
		return node;
	}

	const SEffectCompilerProgress	*SEffectCompilerProgress::Root() const
	{
		return const_cast<SEffectCompilerProgress*>(this)->Root();
	}

	bool	SEffectCompilerProgress::IsCancelled() const
	{
		// The flag lives on the root alone, so a cancel through any node is seen by the whole
		// tree.
		return __atomic_load_n(&Root()->m_Cancelled, __ATOMIC_ACQUIRE);
	}

	void	SEffectCompilerProgress::Cancel()
	{
		__atomic_store_n(&Root()->m_Cancelled, true, __ATOMIC_RELEASE);
	}

	float	SEffectCompilerProgress::Current() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Current;
	}

	float	SEffectCompilerProgress::Position() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return _Fraction(m_Current, m_Total, m_Scale, m_Offset);
	}

	void	SEffectCompilerProgress::InitChild(CStringView message, SEffectCompilerProgress &child, float share)
	{
		child.m_Total = 1.0f;
		child.m_Scale = share * m_Scale;
		// The child starts where this node stands now. With scale 0.5, offset 0.25 and half the
		// total done, Position() is 0.5, and a share of 0.5 gives the child scale 0.25: it covers
		// 0.5 to 0.75.
		child.m_Offset = Position();
		child.m_Callback = m_Callback;
		child.m_Parent = this;
		if (!message.Empty())
			child.SetProgress(message, 0.0f);
	}

	void	SEffectCompilerProgress::SetProgress(CStringView message, float value)
	{
		{
			CCriticalSectionScope	lock(m_Lock);
			// A value below the current one is ignored, so progress set this way does not run
			// backwards.
			const float	raised = value > m_Current ? value : m_Current;
			m_Current = _Clamp(raised, 0.0f, m_Total);
		}
		// Reported after the lock is released, since Position() takes it again and the callback
		// should not run under it.
		_Report(message);
	}

	void	SEffectCompilerProgress::AddProgress(CStringView message, float delta)
	{
		{
			CCriticalSectionScope	lock(m_Lock);
			m_Current = _Clamp(m_Current + delta, 0.0f, m_Total);
		}
		_Report(message);
	}

	void	SEffectCompilerProgress::AddTotal(float delta)
	{
		CCriticalSectionScope	lock(m_Lock);
		// Raising the total lowers the fraction until more progress is added. Nothing is reported
		// here.
		m_Total += delta;
	}

	void	SEffectCompilerProgress::Complete()
	{
		{
			CCriticalSectionScope	lock(m_Lock);
			// Already full: an explicit Complete() followed by the destructor reports once, not
			// twice.
			if (m_Current == m_Total)
				return;
			m_Current = m_Total;
		}
		_Report(CStringView());
	}

	void	SEffectCompilerProgress::_Report(CStringView message)
	{
		if (!m_Callback.Bound() || IsCancelled())
			return;
		_Notify(message, Position());
	}

	void	SEffectCompilerProgress::_Notify(CStringView message, float fraction)
	{
		CString	joined;
		if (!m_Prefix.Empty() && !message.Empty())
		{
			joined = m_Prefix;
			joined.AppendN(message.Data(), message.Length());		// out of memory: the prefix alone
		}
		if (SEffectCompilerProgress *parent = m_Parent)
		{
			// Lifts the parent to where this child got, so that its next child
			// starts there. Lock order is always child, then parent.
			CCriticalSectionScope	lock(parent->m_Lock);
			// The inverse of _Fraction in the parent's terms: fraction 0.5 with parent offset
			// 0.25, scale 0.5 and total 4 gives 0.25 / 0.5 * 4 = 2.
			const float	reached = (fraction - parent->m_Offset) / parent->m_Scale * parent->m_Total;
			if (reached > parent->m_Current)
				parent->m_Current = reached;
		}
		m_Callback(joined.Empty() ? message : joined.View(), fraction);
	}
}
