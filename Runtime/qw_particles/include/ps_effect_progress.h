// SEffectCompilerProgress: one node of the progress tree through which a
// long effect compile reports what it does and how far it has come (one
// overall fraction in [0, 1], to one callback), and through which the owner
// of the tree asks the compile to stop.
//
// A node counts its own work in [0, m_Total] (m_Current). Its overall
// fraction is clamp(m_Current / m_Total, 0, 1) * m_Scale + m_Offset; a root
// (offset 0, scale 1, total 1) therefore reports m_Current itself.
// InitChild binds a child covering `share` of its parent's range, starting
// at the parent's fraction of the moment, and hands it the parent's
// callback. Children bound one after another, each destroyed before the
// next is bound, tile their parent's range: a node's destruction (or
// Complete) takes it to m_Total and lifts its parent to the end of its
// range.
//
// Every update reports when the node's callback is bound and the root of
// its tree is not cancelled: the node's prefix followed by the message
// (the prefix only goes before a non-empty message), and the fraction.
// Reporting also raises the direct parent's m_Current to the position the
// child reached. Once the root's m_Cancelled is set, no node of the tree
// reports any more; the values still change, and stages poll IsCancelled.
//
// Threads: updates of m_Current take the node's lock (compile jobs may
// update one node together); the callback runs on the updating thread with
// no node lock held. The cancel flag is read and written atomically. The
// tree's shape (InitChild, the prefix, the callback) is set by its owner
// before the node is shared.
#pragma once

#include "kr_types.h"
#include "kr_locks.h"
#include "kr_string.h"

namespace Flarewisp
{
	struct SEffectCompilerProgress
	{
		// An object and one of its methods, called as method(text, fraction).
		struct SCallback
		{
			typedef void	(*FMethod)(void *object, const CStringView &text, float fraction);

			void	*m_Object = nullptr;
			FMethod	m_Method = nullptr;

			bool	Bound() const { return m_Method != nullptr; }
			void	operator()(const CStringView &text, float fraction) const { m_Method(m_Object, text, fraction); }

			// Binds `object`'s member function _Method.
			template<typename T, void (T::*_Method)(const CStringView &, float)>
			static SCallback	Bind(T *object)
			{
				SCallback	c;
				c.m_Object = object;
				c.m_Method = [](void *o, const CStringView &text, float fraction) { (static_cast<T*>(o)->*_Method)(text, fraction); };
				return c;
			}
			static SCallback	Bind(void *object, FMethod method)
			{
				SCallback	c;
				c.m_Object = object;
				c.m_Method = method;
				return c;
			}
		};

		float						m_Total = 1.0f;
		float						m_Current = 0.0f;		// in [0, m_Total], under m_Lock
		float						m_Offset = 0.0f;
		float						m_Scale = 1.0f;
		CString						m_Prefix;				// before every non-empty message
		SCallback					m_Callback;
		mutable CCriticalSection	m_Lock;
		SEffectCompilerProgress		*m_Parent = nullptr;	// not owned; null on the root
		bool						m_Cancelled = false;	// only the root's is read; atomic accesses

		SEffectCompilerProgress() = default;
		// Completes the node (see Complete).
		~SEffectCompilerProgress();
		SEffectCompilerProgress(const SEffectCompilerProgress &) = delete;
		SEffectCompilerProgress	&operator=(const SEffectCompilerProgress &) = delete;

		// Binds `child` to cover `share` of this node's range from its present
		// fraction, with this node's callback; a non-empty message is then
		// reported by the child at its starting fraction.
		void	InitChild(CStringView message, SEffectCompilerProgress &child, float share);
		// Raises m_Current to `value` (never lowers it; at most m_Total) and reports.
		void	SetProgress(CStringView message, float value);
		// Adds `delta` to m_Current, kept in [0, m_Total], and reports.
		void	AddProgress(CStringView message, float delta);
		// Raises m_Total (a stage that learns of more work as it goes).
		void	AddTotal(float delta);
		// Takes m_Current to m_Total and reports with an empty message, when it
		// was not there (NaN counts as not there); what destruction does.
		void	Complete();

		// The root's cancel flag.
		bool	IsCancelled() const;
		// Sets the root's cancel flag.
		void	Cancel();

		float	Total() const { return m_Total; }
		float	Current() const;
		// clamp(m_Current / m_Total, 0, 1) * m_Scale + m_Offset.
		float	Position() const;

		SEffectCompilerProgress			*Root();
		const SEffectCompilerProgress	*Root() const;

	private:
		// The reporting rule, after an update.
		void	_Report(CStringView message);
		void	_Notify(CStringView message, float fraction);
	};
}
