// The plug-in's entry into Godot: flarewisp_init (the deliverable's only
// exported symbol of its own, named by flarewisp.gdextension) names the
// initialiser and terminator below and asks for level SCENE at least.
//
// Level SCENE: the plug-in singleton, the string-name cache, classes 1 to
// 11 of the registration table (qw_register_types.cpp), the effect loader at
// the back of ResourceLoader's list, classes 12 and 13, then the manager node,
// integrated (which starts the plug-in; a failed start leaves the classes and
// the loader in place). Level EDITOR: class 14; inside the editor only,
// classes 15 to 17, the editor plug-in node as the manager's child, then
// class 18. The export template registers no editor class.
//
// Termination: at EDITOR, the editor plug-in node if the tree has not freed
// it (its class goes before its parent, the manager); at SCENE, the manager
// deleted unless the tree has freed it already, the loader removed and
// released, the cache and then the singleton destroyed (which stops the
// runtime when it had started). After each level's terminator the bindings
// unregister that level's classes in reverse order; Godot ends EDITOR before
// SCENE. Main thread only.
#pragma once

#include <godot/godot.hpp>

extern "C" __attribute__((visibility("default"))) GDExtensionBool	flarewisp_init(GDExtensionInterfaceGetProcAddress get_proc_address,
		GDExtensionClassLibraryPtr library, GDExtensionInitialization *initialization);

void	initialize_flarewisp_module(godot::ModuleInitializationLevel level);
void	uninitialize_flarewisp_module(godot::ModuleInitializationLevel level);
