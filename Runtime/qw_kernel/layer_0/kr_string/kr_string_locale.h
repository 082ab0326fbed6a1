// Private: the "C" locale object used for locale-independent formatting.
#pragma once

#include <locale.h>

namespace Flarewisp
{
	namespace Strings
	{
		// Created by the strings module at start; null outside its lifetime, when
		// callers make a transient one.
		locale_t	_CLocale();
		bool		_CreateCLocale();
		void		_ReleaseCLocale();
	}
}
