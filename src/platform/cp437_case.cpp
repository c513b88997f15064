// SPDX-License-Identifier: MIT
#include "platform/cp437_case.h"

std::uint8_t cp437_upper(std::uint8_t byte) {
    switch (byte) {
    case 0x81: return 0x9A; // ü Ü
    case 0x82: return 0x90; // é É
    case 0x83: return 'A';  // â
    case 0x84: return 0x8E; // ä Ä
    case 0x85: return 'A';  // à
    case 0x86: return 0x8F; // å Å
    case 0x87: return 0x80; // ç Ç
    case 0x88: return 'E';  // ê
    case 0x89: return 'E';  // ë
    case 0x8A: return 'E';  // è
    case 0x8B: return 'I';  // ï
    case 0x8C: return 'I';  // î
    case 0x8D: return 'I';  // ì
    case 0x91: return 0x92; // æ Æ
    case 0x93: return 'O';  // ô
    case 0x94: return 0x99; // ö Ö
    case 0x95: return 'O';  // ò
    case 0x96: return 'U';  // û
    case 0x97: return 'U';  // ù
    case 0x98: return 'Y';  // ÿ
    case 0xA0: return 'A';  // á
    case 0xA1: return 'I';  // í
    case 0xA2: return 'O';  // ó
    case 0xA3: return 'U';  // ú
    case 0xA4: return 0xA5; // ñ Ñ
    default: return byte;
    }
}
